#pragma once
// The item model through which a grid shows a dataset: a column per field, a
// row per record. Rows are reached by moving the dataset (by record number
// when it is sequenced, else by walking from the nearest bookmark this model
// has kept); after every read the dataset is put back on the record the caller
// left it on. Engine text is Windows-1252 and is shown as UTF-8.
//
// The model listens on the dataset's OnDataEvent (chaining any handler that
// was there) and gives it back when destroyed: the dataset must outlive it.
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <vector>

#include "DataSet.h"

class TDataSetModel : public QAbstractTableModel {
 public:
  explicit TDataSetModel(TDataSet& dataSet, QObject* parent = nullptr);
  ~TDataSetModel() override;
  TDataSetModel(const TDataSetModel&) = delete;
  TDataSetModel& operator=(const TDataSetModel&) = delete;

  TDataSet& DataSet() const { return dataSet_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Edits the record through Edit, the field and Post. A refused value or
  // post gives false and the record stays as it was; a dataset already in an
  // edit of its own is left alone (false).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  class TPositionKeeper;
  void OnDataEvent(TDataEvent event, TField* field);
  void Reset();
  bool MoveToRow(int row) const;
  int CurrentRow() const;
  QStringList ReadActiveRecord() const;
  bool Browsing() const { return dataSet_.State() == TDataSetState::dsBrowse; }

  TDataSet& dataSet_;
  std::function<void(TDataEvent, TField*)> previous_;
  TDataSetState lastState_ = TDataSetState::dsInactive;
  int postedRow_ = -1;  // the row whose edit was just posted, until the dataset resyncs
  mutable int rows_ = -1;  // cached record count; -1 = not known
  mutable bool moving_ = false;  // the model itself moves the dataset: its events are ours
  mutable std::vector<TBookmark> bookmarks_;  // per row, filled while walking
  mutable std::unordered_map<int, QStringList> texts_;  // display texts of rows read
};
