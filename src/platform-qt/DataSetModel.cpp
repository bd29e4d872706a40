#include "DataSetModel.h"

#include <algorithm>
#include <exception>
#include <string>

#include "CodePages.h"

namespace {

QString FromEngine(const std::string& text) { return QString::fromStdString(AnsiToUtf8(text)); }

}  // namespace

// Remembers where the caller left the dataset and puts it back there, also
// when a read or an edit fails half way.
class TDataSetModel::TPositionKeeper {
 public:
  explicit TPositionKeeper(const TDataSetModel& model)
      : model_(model), bookmark_(model.dataSet_.GetBookmark()) {
    model_.moving_ = true;
    if (bookmark_.empty() && model_.dataSet_.IsSequenced() && !model_.dataSet_.IsEmpty()) {
      recNo_ = model_.dataSet_.GetRecNo();
    }
  }
  ~TPositionKeeper() {
    try {
      TDataSet& d = model_.dataSet_;
      if (d.Active() && d.State() == TDataSetState::dsBrowse) {
        if (!bookmark_.empty()) d.GotoBookmark(bookmark_);
        else if (recNo_ > 0) d.SetRecNo(recNo_);
      }
    } catch (const std::exception&) {
      // The record left is gone (deleted by someone else): the dataset stays where the read ended.
    }
    model_.moving_ = false;
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  const TDataSetModel& model_;
  TBookmark bookmark_;
  int recNo_ = -1;
};

TDataSetModel::TDataSetModel(TDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), previous_(dataSet.OnDataEvent), lastState_(dataSet.State()) {
  dataSet_.OnDataEvent = [this](TDataEvent event, TField* field) {
    if (previous_) previous_(event, field);
    OnDataEvent(event, field);
  };
}

TDataSetModel::~TDataSetModel() { dataSet_.OnDataEvent = previous_; }

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !dataSet_.Active()) return 0;
  if (rows_ < 0) {
    try {
      rows_ = dataSet_.GetRecordCount();
    } catch (const std::exception&) {
      rows_ = 0;
    }
    if (rows_ < 0) rows_ = 0;
  }
  return rows_;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !dataSet_.Active()) return 0;
  return dataSet_.FieldCount();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return FromEngine(dataSet_.Fields(section)->DisplayName());
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (!index.isValid() || index.column() >= columnCount()) return f;
  const TField* field = dataSet_.Fields(index.column());
  if (!field->ReadOnly && field->FieldKind == TFieldKind::fkData && dataSet_.CanModify()) f |= Qt::ItemIsEditable;
  return f;
}

QStringList TDataSetModel::ReadActiveRecord() const {
  QStringList texts;
  for (int i = 0; i < dataSet_.FieldCount(); ++i) texts.push_back(FromEngine(dataSet_.Fields(i)->DisplayText()));
  return texts;
}

int TDataSetModel::CurrentRow() const {
  if (!dataSet_.Active() || dataSet_.IsEmpty()) return -1;
  if (dataSet_.State() == TDataSetState::dsInsert) return -1;  // the new record has no row yet
  if (dataSet_.IsSequenced()) return dataSet_.GetRecNo() - 1;
  const TBookmark b = dataSet_.GetBookmark();
  if (b.empty()) return -1;
  for (std::size_t i = 0; i < bookmarks_.size(); ++i) {
    if (bookmarks_[i] == b) return static_cast<int>(i);
  }
  return -1;
}

// Puts the dataset on the record of a row; false when it is not there.
bool TDataSetModel::MoveToRow(int row) const {
  if (dataSet_.IsSequenced()) {
    dataSet_.SetRecNo(row + 1);
    return !dataSet_.IsEmpty() && dataSet_.GetRecNo() == row + 1;
  }
  // Walk from the nearest row whose bookmark is known, keeping the bookmarks passed.
  int from = static_cast<int>(std::min<std::size_t>(bookmarks_.size(), static_cast<std::size_t>(row) + 1)) - 1;
  while (from >= 0 && bookmarks_[static_cast<std::size_t>(from)].empty()) --from;
  if (from >= 0) {
    dataSet_.GotoBookmark(bookmarks_[static_cast<std::size_t>(from)]);
  } else {
    dataSet_.First();
    from = 0;
  }
  for (int r = from;; ++r) {
    if (dataSet_.IsEmpty() || (r > from && dataSet_.Eof())) return false;
    if (bookmarks_.size() <= static_cast<std::size_t>(r)) bookmarks_.resize(static_cast<std::size_t>(r) + 1);
    bookmarks_[static_cast<std::size_t>(r)] = dataSet_.GetBookmark();
    if (r == row) return true;
    if (dataSet_.MoveBy(1) != 1) return false;
  }
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const int row = index.row();
  const auto col = index.column();
  if (!Browsing()) {
    // The caller edits a record: that one shows as it is being edited, the
    // others as last read (moving now would post the edit).
    if (row == CurrentRow()) return FromEngine(dataSet_.Fields(col)->DisplayText());
    const auto it = texts_.find(row);
    return it == texts_.end() ? QVariant() : QVariant(it->second.value(col));
  }
  auto it = texts_.find(row);
  if (it == texts_.end()) {
    try {
      TPositionKeeper keep(*this);
      if (!MoveToRow(row)) return {};
      it = texts_.emplace(row, ReadActiveRecord()).first;
    } catch (const std::exception&) {
      return {};
    }
  }
  return it->second.value(col);
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || index.row() >= rowCount()) return false;
  if (!Browsing()) return false;
  TField* field = dataSet_.Fields(index.column());
  const std::string utf8 = value.toString().toStdString();
  const std::string text = Utf8ToAnsi(utf8);
  // Refuse what the field cannot hold rather than store it changed: characters
  // outside Windows-1252, text longer than a string field.
  if (AnsiToUtf8(text) != utf8) return false;
  if (field->DataType() == TFieldType::ftString && static_cast<int>(text.size()) > field->Size()) return false;
  bool posted = false;
  {
    TPositionKeeper keep(*this);
    try {
      if (!MoveToRow(index.row())) return false;
      dataSet_.Edit();
      field->SetAsString(text);
      dataSet_.Post();
      posted = true;
    } catch (const std::exception&) {
      try {
        dataSet_.Cancel();
      } catch (const std::exception&) {
        // Cancel only rereads the record; the dataset is in browse state either way.
      }
    }
  }
  texts_.erase(index.row());
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return posted;
}

void TDataSetModel::Reset() {
  beginResetModel();
  rows_ = -1;
  bookmarks_.clear();
  texts_.clear();
  postedRow_ = -1;
  endResetModel();
}

void TDataSetModel::OnDataEvent(TDataEvent event, TField*) {
  const TDataSetState state = dataSet_.State();
  const TDataSetState before = lastState_;
  lastState_ = state;
  if (moving_) return;  // the model's own reads and edits report their changes themselves
  switch (event) {
    case TDataEvent::deUpdateState:
      if (!dataSet_.Active() || before == TDataSetState::dsInactive || before == TDataSetState::dsOpening) {
        Reset();  // opened or closed
      } else if (before == TDataSetState::dsEdit && state == TDataSetState::dsBrowse) {
        postedRow_ = CurrentRow();  // posted or cancelled: the resync that follows tells the row
      } else if (state == TDataSetState::dsEdit) {
        const int row = CurrentRow();
        if (row >= 0) texts_.erase(row);
      }
      break;
    case TDataEvent::deDataSetChange: {
      const int row = postedRow_;
      postedRow_ = -1;
      int count = -1;
      try {
        count = dataSet_.Active() ? dataSet_.GetRecordCount() : -1;
      } catch (const std::exception&) {
      }
      if (row >= 0 && count == rows_ && Browsing()) {
        texts_.erase(row);
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
      } else if (Browsing() || !dataSet_.Active()) {
        Reset();  // moved to the first or last record, refreshed, a record added or deleted
      }
      break;
    }
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange: {
      const int row = CurrentRow();
      if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
      break;
    }
    case TDataEvent::deDataSetScroll:
      break;
  }
}
