// The Import-Export-Merge window: its controls, loading a workbook into the
// worksheet grid with its field list, and exporting the grid to DB1; the
// command that opens the window.
#include "import-export-merge/ImportExportMergeWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "CodePages.h"
#include "DataSetModel.h"
#include "FileOwnership.h"
#include "FileSet.h"
#include "FileSetLock.h"
#include "InOutError.h"
#include "Clock.h"
#include "PlatformFile.h"
#include "QtModal.h"
#include "import-export-merge/TableMerge.h"
#include "main-window/MainWindow.h"
#include "SharedState.h"
#include "OrvaneApplication.h"
#include "WriteFailure.h"
#include "base/Utilities.h"
#include "base/WorkFilesMade.h"
#include "datasets/TableComponent.h"
#include "tables/WorkAreas.h"

TImportExportMergeWindow* ImportExportMergeWindow = nullptr;

namespace {

constexpr int kWindowWidth = 924;
constexpr int kWindowHeight = 501;
// Room for the worksheet's path, its buttons and two rows in its groups.
constexpr int kTopAreaHeight = 128;
// The two groups under the worksheet's buttons.
constexpr int kGroupHeight = 64;
constexpr int kColumnWidth = 64;
// What a text box needs besides its text: frame and inner margins.
constexpr int kEditTextExtra = 12;
// A line of the field list as a census table gives it.
const QString kFieldLineSample = "GEO_NAME,C,254,0";
constexpr int kNormalRowHeight = 18;
constexpr int kExpandDefault = 100;
constexpr int kExpandMost = 500;

// dBASE's limits for the fields the export creates.
constexpr std::size_t kCharFieldMost = 254;
constexpr std::size_t kNumberFieldMost = 20;
constexpr std::size_t kNumberDecimalsMost = 18;
// The table engine reads this many characters of a delimited line, and
// keeps this many of one value.
constexpr std::size_t kDelimitedLineMost = 2048;
constexpr std::size_t kDelimitedValueMost = 255;

constexpr const char* kDefFile = "$$def.txt";
constexpr const char* kDatFile = "$$dat.txt";

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Trailing blanks and control characters off.
std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// The number of characters of a UTF-8 text.
std::size_t CharacterCount(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    DecodeUtf8(s, pos);
    ++n;
  }
  return n;
}

std::string FieldName(std::string header) {
  header.erase(std::remove(header.begin(), header.end(), '.'), header.end());
  ReplaceAll(header, "_EST", "E");
  ReplaceAll(header, "_MOE", "M");
  return header;
}

// A cell's text as the table engine is given it: in its 8-bit text, with
// no line break or end-of-file mark, either of which would end the engine's
// line there and shift the rest of the row into a record of its own.
std::string EngineCellText(const std::string& text) {
  std::string engine = Utf8ToAnsi(text);
  std::replace_if(
      engine.begin(), engine.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; }, ' ');
  return engine;
}

// Digits before the point (with the sign) and after it of a number's text.
struct TNumberShape {
  std::size_t Whole = 0;
  std::size_t Decimals = 0;
};

TNumberShape ShapeOf(const std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return {text.size(), 0};
  return {point, text.size() - point - 1};
}

std::string NumberFieldLine(const std::string& name, const TWorksheet& sheet, std::size_t column,
                            std::size_t firstDataRow, std::vector<std::string>& notFitting) {
  std::size_t whole = 1;
  std::size_t decimals = 0;
  for (std::size_t r = firstDataRow; r < sheet.RowCount(); ++r) {
    // A text the engine reads as a number ("250,000+") is stored as one too.
    const std::string number = StoredNumberText(sheet.Rows[r][column]);
    if (number.empty()) continue;
    const TNumberShape shape = ShapeOf(number);
    whole = std::max(whole, shape.Whole);
    decimals = std::max(decimals, shape.Decimals);
  }
  if (whole > kNumberFieldMost) {
    notFitting.push_back(name + ": a value has " + std::to_string(whole) + " digits before the decimal point; " +
                         "a number field holds at most " + std::to_string(kNumberFieldMost) + " characters");
    whole = kNumberFieldMost;
  }
  // Decimals give way to the whole part: such values are rounded, not cut.
  std::size_t room = whole >= kNumberFieldMost - 1 ? 0 : kNumberFieldMost - whole - 1;
  room = std::min(room, kNumberDecimalsMost);
  if (decimals > room) {
    notFitting.push_back(name + ": a value shows " + std::to_string(decimals) + " decimals; the field keeps " +
                         std::to_string(room));
    decimals = room;
  }
  const std::size_t width = decimals > 0 ? whole + 1 + decimals : whole;
  return name + ",N," + std::to_string(width) + "," + std::to_string(decimals);
}

std::string CharFieldLine(const std::string& name, const TWorksheet& sheet, std::size_t column,
                          std::size_t firstDataRow, std::vector<std::string>& notFitting) {
  std::size_t width = 1;  // a field of no characters cannot be created
  bool foreignNamed = false;
  for (std::size_t r = firstDataRow; r < sheet.RowCount(); ++r) {
    const std::string& text = sheet.Rows[r][column].Text;
    if (!foreignNamed && AnsiToUtf8(Utf8ToAnsi(text)) != text) {
      foreignNamed = true;
      notFitting.push_back(name + ": row " + std::to_string(r + 1) +
                           " holds characters the table's code page lacks; they become \"?\"");
    }
    const std::size_t n = CharacterCount(TrimRight(text));
    if (n > kCharFieldMost)
      notFitting.push_back(name + ": row " + std::to_string(r + 1) + " holds " + std::to_string(n) +
                           " characters; a character field holds at most " + std::to_string(kCharFieldMost));
    width = std::max(width, std::min(n, kCharFieldMost));
  }
  return name + ",C," + std::to_string(width) + ",0";
}

std::vector<std::string> Lines(const QString& text) {
  std::vector<std::string> lines;
  std::istringstream in(text.toStdString());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The field list file read back as the table engine is given it: blanks
// removed, trailing control characters off, empty lines left out.
std::vector<std::string> ReadFieldListFile(const std::string& path) {
  std::vector<std::string> fields;
  for (std::string line : ReadWorkFileLines(path)) {
    line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
    line = TrimRight(line);
    if (!line.empty()) fields.push_back(line);
  }
  return fields;
}

// The export refused: text of the worksheet that the page DB1's .cpg names
// cannot hold as the engine writes it.
class ETextOutsidePage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first field ("field " and its name in the field list, or the column)
// whose text, in a row exported, is not plain ASCII; empty when all is.
std::string FirstNonAsciiTextField(const TWorksheet& sheet, std::size_t firstRow,
                                   const std::vector<std::string>& fieldLines) {
  for (std::size_t r = firstRow; r < sheet.RowCount(); ++r) {
    const std::vector<TWorkbookCell>& row = sheet.Rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c].IsNumber) continue;
      const std::string& text = row[c].Text;
      if (std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
        continue;
      if (c >= fieldLines.size()) return "column " + std::to_string(c + 1);
      std::string name = fieldLines[c].substr(0, fieldLines[c].find(','));
      std::erase(name, ' ');
      return "field " + AnsiToUtf8(name);
    }
  }
  return std::string();
}

// A number field of DB1 where the export left blank cells that held a text
// but no number (a census marker such as "(X)"): how many, and the first few
// texts. Empty cells are left blank too, but lose nothing worth a word.
struct TBlankedField {
  std::string Name;
  std::size_t Count = 0;
  std::vector<std::string> Texts;
};

constexpr std::size_t kBlankedTextsShown = 3;
constexpr std::size_t kMessageLinesMost = 10;

// The table's number fields were just appended from the rows of `sheet`
// from firstRow on, one record per row: where a row's cell holds no number
// the engine's append stored 0. Those fields are written blank again with
// the engine's raw field write, so that a missing value stays missing.
std::vector<TBlankedField> LeaveNumberlessFieldsBlank(TTableComponent& table, const TWorksheet& sheet,
                                                      std::size_t firstRow, TImportExportMergeWindow::TRunStop& stop) {
  struct TNumberField {
    int Number;          // in the table
    std::size_t Column;  // the row's value it takes
    std::string Blank;   // the field's width of blanks
    std::size_t Report;  // in the result
  };
  std::vector<TNumberField> numbers;
  std::vector<TBlankedField> blanked;
  std::size_t column = 0;
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const char type = table.FieldType(n);
    // The append gives a value of the line to these types only, in order.
    if (std::string_view("CDNFL").find(type) == std::string_view::npos) continue;
    if (type == 'N' || type == 'F') {
      numbers.push_back({n, column, std::string(table.FieldLen(n), ' '), blanked.size()});
      blanked.push_back({table.Field(static_cast<std::uint8_t>(n)), 0, {}});
    }
    ++column;
  }
  if (numbers.empty()) return {};

  const TTableAreaSelected selected(table);
  for (std::size_t r = firstRow; r < sheet.RowCount(); ++r) {
    if (stop.Poll()) throw TImportExportMergeWindow::TRunStop::EStopped();
    const std::vector<TWorkbookCell>& row = sheet.Rows[r];
    for (const TNumberField& field : numbers) {
      const TWorkbookCell* cell = field.Column < row.size() ? &row[field.Column] : nullptr;
      if (cell != nullptr && !StoredNumberText(*cell).empty()) continue;
      Poke(field.Blank, field.Number, static_cast<std::int32_t>(r - firstRow + 1));
      const std::string text = cell != nullptr ? TrimRight(cell->Text) : std::string();
      if (text.find_first_not_of(" \t") == std::string::npos) continue;
      TBlankedField& report = blanked[field.Report];
      ++report.Count;
      if (report.Texts.size() <= kBlankedTextsShown &&
          std::find(report.Texts.begin(), report.Texts.end(), text) == report.Texts.end())
        report.Texts.push_back(text);
    }
  }
  blanked.erase(std::remove_if(blanked.begin(), blanked.end(), [](const TBlankedField& f) { return f.Count == 0; }),
                blanked.end());
  return blanked;
}

// The message after an export that left such cells blank: how many, and
// per field how many and what they held.
std::string BlankedFieldsMessage(const std::vector<TBlankedField>& blanked) {
  std::size_t total = 0;
  for (const TBlankedField& f : blanked) total += f.Count;
  const bool one = total == 1;
  std::string message = std::to_string(total) + (one ? " cell of a number field holds" : " cells of number fields hold") +
                        " a text but no number; the table leaves " + (one ? "it" : "them") + " blank:";
  for (std::size_t i = 0; i < blanked.size() && i < kMessageLinesMost; ++i) {
    const TBlankedField& f = blanked[i];
    std::string held;
    for (std::size_t t = 0; t < f.Texts.size() && t < kBlankedTextsShown; ++t)
      held += (t == 0 ? "" : ", ") + ("\"" + f.Texts[t] + "\"");
    if (f.Texts.size() > kBlankedTextsShown) held += ", ...";
    message += "\n" + f.Name + ": " + std::to_string(f.Count) + " (" + held + ")";
  }
  if (blanked.size() > kMessageLinesMost)
    message += "\n... and " + std::to_string(blanked.size() - kMessageLinesMost) + " more fields";
  return message;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string InOrvaneFolder(const char* name) { return (QDir::homePath() + "/orvane/" + name).toStdString(); }

// Buttons as wide as their caption: the four columns share 924 pixels.
QPushButton* NewButton(const char* caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(false);
  QString shown = button->text();
  shown.replace("&&", "\x01").remove('&').replace('\x01', '&');
  const int text = button->fontMetrics().horizontalAdvance(shown);
  button->setFixedWidth(std::max(text + 12, 42));
  return button;
}

// A labelled edit: the caption left of the box.
QHBoxLayout* LabelledEdit(const char* caption, QLineEdit* edit, QWidget* parent) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(caption, parent);
  label->setBuddy(edit);
  row->addWidget(label);
  row->addWidget(edit, 1);
  return row;
}

QWidget* NewTopArea(QWidget* column) {
  auto* top = new QWidget(column);
  top->setFixedHeight(kTopAreaHeight);
  return top;
}

QStatusBar* NewStatusLine(QWidget* parent) {
  auto* status = new QStatusBar(parent);
  status->setSizeGripEnabled(false);
  return status;
}

}  // namespace

// ---------------------------------------------------------------- the worksheet

QString TWorksheetGridDelegate::DisplayedText(const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  if (!index.data(NumberRole).toBool()) return text;
  return QString::fromStdString(GridNumberText(text.toStdString()));
}

void TWorksheetGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.data(NumberRole).toBool()) option->text = DisplayedText(index);
}

void RemoveMoeColumns(TWorksheet& sheet) {
  if (sheet.Rows.empty()) return;
  std::vector<bool> drop(sheet.ColumnCount, false);
  for (std::size_t c = 0; c < sheet.ColumnCount; ++c)
    drop[c] = sheet.Rows[0][c].Text.find("_MOE") != std::string::npos;
  for (auto& row : sheet.Rows) {
    std::size_t kept = 0;
    for (std::size_t c = 0; c < sheet.ColumnCount; ++c)
      if (!drop[c]) {
        if (kept != c) row[kept] = std::move(row[c]);
        ++kept;
      }
    row.resize(kept);
  }
  sheet.ColumnCount = static_cast<std::size_t>(std::count(drop.begin(), drop.end(), false));
}

TFieldListResult WorksheetFieldList(const TWorksheet& sheet, std::size_t firstDataRow) {
  TFieldListResult result;
  if (sheet.Rows.empty()) return result;
  for (std::size_t c = 0; c < sheet.ColumnCount; ++c) {
    const std::string name = FieldName(sheet.Rows[0][c].Text);
    result.Lines.push_back(c < 4 ? CharFieldLine(name, sheet, c, firstDataRow, result.NotFitting)
                                 : NumberFieldLine(name, sheet, c, firstDataRow, result.NotFitting));
  }
  return result;
}

std::string StoredNumberText(const TWorkbookCell& cell) {
  if (cell.IsNumber) return cell.Text;
  // The engine keeps 255 characters of a value and reads its number as here.
  std::string text = EngineCellText(cell.Text).substr(0, kDelimitedValueMost);
  CleanNumText(text);
  if (std::none_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return std::string();
  return text;
}

std::string DelimitedRow(const std::vector<TWorkbookCell>& row) {
  std::string line;
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c > 0) line += ',';
    const TWorkbookCell& cell = row[c];
    if (cell.IsNumber) {
      line += cell.Text;
      continue;
    }
    const std::string text = EngineCellText(cell.Text);
    line += '"';
    for (char ch : text) {
      if (ch == '"') line += '"';
      line += ch;
    }
    line += '"';
  }
  return line;
}

std::string GridNumberText(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return text;
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return text;
  return std::string(buffer, r.ptr);
}

std::string DefaultWorkbookPath() { return InOrvaneFolder("qt_dec_2000_sf1_u_data1.xls"); }
std::string DefaultDb1Path() { return InOrvaneFolder("tempfile.dbf"); }
std::string DefaultDb2Path() { return InOrvaneFolder("tl_2009_51510_tract00.dbf"); }

// ---------------------------------------------------------------- the window

TImportExportMergeWindow::TImportExportMergeWindow(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Import-Export-Merge");
  resize(kWindowWidth, kWindowHeight);

  dbf1 = std::make_unique<TTableComponent>();
  dbf2 = std::make_unique<TTableComponent>();
  for (TTableComponent* table : {dbf1.get(), dbf2.get()}) {
    table->SetExclusive(true);
    table->TableLanguage = TTableLanguage::tlOem;
    table->SetHideDeletedRecs(false);
    table->CreateIndex = TCreateIndexType::ciNotFound;
  }
  Db1DataSource = std::make_unique<TDataSetModel>(*dbf1);
  Db2DataSource = std::make_unique<TDataSetModel>(*dbf2);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(splitter);
  QWidget* columns[4];
  for (QWidget*& column : columns) {
    column = new QWidget(splitter);
    splitter->addWidget(column);
  }
  BuildFieldListColumn(columns[0]);
  BuildWorksheetColumn(columns[1]);
  BuildDb1Column(columns[2]);
  BuildDb2Column(columns[3]);
  // Each column opens as wide as it needs to show its controls whole: the
  // field list a field line, each path box its file name, each key box its
  // key; the field list takes what is left. (The columns stay free to be
  // narrowed.)
  const auto needs = [](QWidget* column, QWidget* box, const QString& shown, int extra) {
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(shown) + extra);
    column->layout()->invalidate();
    const int width = column->minimumSizeHint().width();
    box->setMinimumWidth(0);
    return width;
  };
  const auto fileName = [](const QLineEdit* edit) { return QFileInfo(edit->text()).fileName(); };
  const int memoExtra = 2 * FieldListMemo->frameWidth() +
                        2 * static_cast<int>(FieldListMemo->document()->documentMargin()) +
                        FieldListMemo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
  QList<int> sizes = {needs(columns[0], FieldListMemo, kFieldLineSample, memoExtra),
                      needs(columns[1], WorkbookPathEdit, fileName(WorkbookPathEdit), kEditTextExtra),
                      needs(columns[2], Db1PathEdit, fileName(Db1PathEdit), kEditTextExtra),
                      needs(columns[3], Db2PathEdit, fileName(Db2PathEdit), kEditTextExtra)};
  int room = kWindowWidth - (splitter->count() - 1) * splitter->handleWidth();
  for (int width : sizes) room -= width;
  sizes[0] += std::max(room, 0);
  splitter->setSizes(sizes);

  OpenWorkbookDialog.defaultExt = "XLS";
  OpenWorkbookDialog.fileName = "*.xls";
  OpenWorkbookDialog.filter = "Workbooks (*.xls;*.xlsx)|*.xls;*.xlsx|All files (*.*)|*.*";
  SaveTableDialog.save = true;
  SaveTableDialog.defaultExt = "DBF";
  SaveTableDialog.fileName = "*.dbf";
  SaveTableDialog.filter = "dBASE tables (*.dbf)|*.dbf|All files (*.*)|*.*";

  const auto bind = [this](QAbstractButton* button, void (TImportExportMergeWindow::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  bind(SelectWorkbookButton, &TImportExportMergeWindow::SelectWorkbookClick);
  bind(OpenWorkbookButton, &TImportExportMergeWindow::OpenWorkbookClick);
  bind(ClearWorksheetButton, &TImportExportMergeWindow::ClearWorksheetClick);
  bind(NormalHeightRadioButton, &TImportExportMergeWindow::NormalHeightClick);
  bind(ExpandHeightRadioButton, &TImportExportMergeWindow::ExpandHeightClick);
  bind(ExportButton, &TImportExportMergeWindow::ExportClick);
  bind(SelectDb1Button, &TImportExportMergeWindow::SelectDb1Click);
  bind(SelectDb2Button, &TImportExportMergeWindow::SelectDb2Click);
  bind(MergeButton, &TImportExportMergeWindow::MergeClick);
  bind(SelectDb1FieldsButton, &TImportExportMergeWindow::SelectDb1FieldsClick);
  bind(SelectDb2FieldsButton, &TImportExportMergeWindow::SelectDb2FieldsClick);
  bind(LoadDb1Button, &TImportExportMergeWindow::LoadDb1Click);
  bind(LoadDb2Button, &TImportExportMergeWindow::LoadDb2Click);

  if (const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TImportExportMergeWindow::~TImportExportMergeWindow() {
  // The models let go of the tables before the tables go.
  if (Db1Grid != nullptr) Db1Grid->setModel(nullptr);
  if (Db2Grid != nullptr) Db2Grid->setModel(nullptr);
  Db1DataSource.reset();
  Db2DataSource.reset();
  if (ImportExportMergeWindow == this) ImportExportMergeWindow = nullptr;
}

void TImportExportMergeWindow::BuildFieldListColumn(QWidget* column) {
  auto* box = new QVBoxLayout(column);
  box->setContentsMargins(4, 0, 2, 4);
  QWidget* top = NewTopArea(column);
  auto* topBox = new QVBoxLayout(top);
  topBox->setContentsMargins(2, 2, 2, 2);
  topBox->addStretch(1);
  auto* caption = new QLabel("Fields (from XLS)", top);
  caption->setWordWrap(true);  // the column may be narrowed to a few letters
  topBox->addWidget(caption);
  box->addWidget(top);
  FieldListMemo = new QPlainTextEdit(column);
  FieldListMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->addWidget(FieldListMemo, 1);
}

void TImportExportMergeWindow::BuildWorksheetColumn(QWidget* column) {
  auto* box = new QVBoxLayout(column);
  box->setContentsMargins(2, 0, 2, 0);
  QWidget* top = NewTopArea(column);
  auto* topBox = new QVBoxLayout(top);
  topBox->setContentsMargins(2, 4, 2, 2);
  topBox->setSpacing(2);

  WorkbookPathEdit = new QLineEdit(Q(DefaultWorkbookPath()), top);
  SelectWorkbookButton = NewButton("Select", top);
  QHBoxLayout* pathRow = LabelledEdit("XLS", WorkbookPathEdit, top);
  pathRow->addWidget(SelectWorkbookButton);
  topBox->addLayout(pathRow);

  auto* buttons = new QHBoxLayout;
  OpenWorkbookButton = NewButton("&Open", top);
  ClearWorksheetButton = NewButton("Clear", top);
  CloseWorkbookButton = NewButton("Close", top);
  CloseWorkbookButton->setEnabled(false);
  RemoveMoeCheckBox = new QCheckBox("Remove MOE", top);
  RemoveMoeCheckBox->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{OpenWorkbookButton, ClearWorksheetButton, CloseWorkbookButton,
                                                    RemoveMoeCheckBox})
    buttons->addWidget(w);
  buttons->addStretch(1);
  topBox->addLayout(buttons);

  auto* groups = new QHBoxLayout;
  auto* gridGroup = new QGroupBox("Grid", top);
  NormalHeightRadioButton = new QRadioButton("Normal", gridGroup);
  ExpandHeightRadioButton = new QRadioButton("Expand", gridGroup);
  NormalHeightRadioButton->setChecked(true);
  // The radio buttons as wide as their captions, the count box right of
  // them, wide enough for the largest height it takes (500).
  const int radioWidth =
      std::max(NormalHeightRadioButton->sizeHint().width(), ExpandHeightRadioButton->sizeHint().width());
  NormalHeightRadioButton->setGeometry(6, 14, radioWidth, 16);
  ExpandHeightRadioButton->setGeometry(6, 30, radioWidth, 16);
  ExpandHeightEdit = new QLineEdit(QString::number(kExpandDefault), gridGroup);
  const int countWidth = ExpandHeightEdit->fontMetrics().horizontalAdvance(QString::number(kExpandMost)) + 12;
  ExpandHeightEdit->setGeometry(6 + radioWidth + 2, 26, countWidth, 20);
  gridGroup->setFixedSize(ExpandHeightEdit->geometry().right() + 5, kGroupHeight);
  groups->addWidget(gridGroup);

  // Two rows, so that the worksheet's column leaves the tables' columns
  // room: Allow Overwrite and Export, then Start Row.
  auto* exportGroup = new QGroupBox("Export to DB1>", top);
  exportGroup->setFixedHeight(kGroupHeight);
  auto* exportBox = new QGridLayout(exportGroup);
  exportBox->setContentsMargins(4, 0, 4, 1);
  exportBox->setHorizontalSpacing(4);
  exportBox->setVerticalSpacing(1);
  AllowOverwriteCheckBox = new QCheckBox("Allow Overwrite", exportGroup);
  AllowOverwriteCheckBox->setChecked(true);
  auto* startLabel = new QLabel("Start Row:", exportGroup);
  StartRowSpinBox = new QSpinBox(exportGroup);
  StartRowSpinBox->setRange(0, 1048576);  // a sheet's rows
  StartRowSpinBox->setFixedWidth(56);
  StartRowSpinBox->setValue(2);
  StartRowSpinBox->setToolTip("zero-based");
  startLabel->setBuddy(StartRowSpinBox);
  ExportButton = NewButton("Export", exportGroup);
  ExportButton->setEnabled(false);
  auto* startRow = new QHBoxLayout;
  startRow->setSpacing(4);
  startRow->addWidget(startLabel);
  startRow->addWidget(StartRowSpinBox);
  startRow->addStretch(1);
  exportBox->addWidget(AllowOverwriteCheckBox, 0, 0);
  exportBox->addWidget(ExportButton, 0, 1);
  exportBox->addLayout(startRow, 1, 0, 1, 2);
  groups->addWidget(exportGroup, 1);
  topBox->addLayout(groups);
  box->addWidget(top);

  WorksheetGrid = new QTableWidget(column);
  WorksheetGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  WorksheetGrid->setItemDelegate(new TWorksheetGridDelegate(WorksheetGrid));
  WorksheetGrid->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
  WorksheetGrid->verticalHeader()->setDefaultSectionSize(kNormalRowHeight + 2);
  WorksheetGrid->verticalHeader()->setMinimumSectionSize(kNormalRowHeight);
  WorksheetGrid->hide();
  box->addWidget(WorksheetGrid, 1);
  // Kept for a copy of the worksheet; the export reads the loaded cells and
  // never takes rows out of the shown grid, so it stays empty.
  WorksheetCopyGrid = new QTableWidget(column);
  WorksheetCopyGrid->hide();
  box->addStretch(0);
  WorksheetStatusBar = NewStatusLine(column);
  box->addWidget(WorksheetStatusBar);
}

namespace {

// The window's controls of a table's column (DB1 or DB2), filled in as the
// column is built: the path with its Select button, Load/Open/Close, the
// field choice button, the merge key, the table's grid and its status line.
struct TTableColumn {
  QLineEdit*& path;
  QPushButton*& select;
  QPushButton*& load;
  QPushButton*& open;
  QPushButton*& close;
  QPushButton*& choose;
  QLineEdit*& key;
  QTableView*& grid;
  QStatusBar*& status;
};

// Builds a table's column into `c`; `addToChoice` may put more controls
// beside the field choice button.
void BuildTableColumn(QWidget* column, const char* name, const std::string& path, const char* key,
                      TDataSetModel* model, const TTableColumn& c,
                      const std::function<void(QHBoxLayout*, QWidget*)>& addToChoice) {
  auto* box = new QVBoxLayout(column);
  box->setContentsMargins(2, 0, 2, 0);
  QWidget* top = NewTopArea(column);
  auto* topBox = new QVBoxLayout(top);
  topBox->setContentsMargins(2, 4, 2, 2);
  topBox->setSpacing(2);
  c.path = new QLineEdit(Q(path), top);
  c.select = NewButton("Select", top);
  QHBoxLayout* pathRow = LabelledEdit(name, c.path, top);
  pathRow->addWidget(c.select);
  topBox->addLayout(pathRow);
  auto* buttons = new QHBoxLayout;
  c.load = NewButton("Load", top);
  c.open = NewButton("Open", top);
  c.close = NewButton("Close", top);
  c.open->setEnabled(false);
  c.close->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{c.load, c.open, c.close}) buttons->addWidget(w);
  buttons->addStretch(1);
  topBox->addLayout(buttons);
  auto* chooseRow = new QHBoxLayout;
  c.choose = NewButton((std::string("Select ") + name + " Fields").c_str(), top);
  c.choose->setEnabled(false);
  chooseRow->addWidget(c.choose);
  if (addToChoice) addToChoice(chooseRow, top);
  chooseRow->addStretch(1);
  topBox->addLayout(chooseRow);
  c.key = new QLineEdit(key, top);
  // The key is short and must show whole.
  c.key->setMinimumWidth(c.key->fontMetrics().horizontalAdvance(c.key->text()) + kEditTextExtra);
  topBox->addLayout(LabelledEdit((std::string(name) + " MergeKey").c_str(), c.key, top));
  box->addWidget(top);
  c.grid = new QTableView(column);
  c.grid->setModel(model);
  c.grid->verticalHeader()->setDefaultSectionSize(kNormalRowHeight + 2);
  box->addWidget(c.grid, 1);
  c.status = NewStatusLine(column);
  box->addWidget(c.status);
}

}  // namespace

void TImportExportMergeWindow::BuildDb1Column(QWidget* column) {
  BuildTableColumn(column, "DB1", DefaultDb1Path(), "geo_id2", Db1DataSource.get(),
                   {Db1PathEdit, SelectDb1Button, LoadDb1Button, OpenDb1Button, CloseDb1Button,
                    SelectDb1FieldsButton, Db1MergeKeyEdit, Db1Grid, Db1StatusBar},
                   nullptr);
}

void TImportExportMergeWindow::BuildDb2Column(QWidget* column) {
  BuildTableColumn(column, "DB2", DefaultDb2Path(), "ctidfp00", Db2DataSource.get(),
                   {Db2PathEdit, SelectDb2Button, LoadDb2Button, OpenDb2Button, CloseDb2Button,
                    SelectDb2FieldsButton, Db2MergeKeyEdit, Db2Grid, Db2StatusBar},
                   [this](QHBoxLayout* row, QWidget* top) {
                     MergeButton = NewButton("Merge DB1 &&  DB2", top);
                     MergeButton->setEnabled(false);
                     row->addWidget(MergeButton);
                   });
}

// ---------------------------------------------------------------- form events

void TImportExportMergeWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window is modal: it is activated by being shown, never by coming
  // back from another form of the program.
  if (!event->spontaneous()) Guarded([this] { FormActivate(); });
}

void TImportExportMergeWindow::done(int result) {
  if (busy_) {
    if (runStop_ != nullptr) {
      *runStop_ = true;
      closeAfterRun_ = true;
    }
    return;
  }
  Guarded([this] { FormClose(); });
  QDialog::done(result);
}

void TImportExportMergeWindow::FormActivate() {
  Db1FieldList.clear();
  Db2FieldList.clear();
  Db1FieldsChosen = false;
  Db2FieldsChosen = false;
  ExportButton->setEnabled(false);
  SelectDb1FieldsButton->setEnabled(false);
  SelectDb2FieldsButton->setEnabled(false);
  MergeButton->setEnabled(false);
  NormalHeightRadioButton->setChecked(true);
  NormalHeightRadioButton->move(6, 14);
  ExpandHeightRadioButton->move(6, 28);
}

void TImportExportMergeWindow::FormClose() {
  Db1FieldList.clear();
  Db2FieldList.clear();
  CloseDb1();
  if (dbf2->Active()) dbf2->Close();
}

void TImportExportMergeWindow::CloseDb1() {
  if (dbf1->Active()) dbf1->Close();
}

// ---------------------------------------------------------------- the user's stop

TImportExportMergeWindow::TRunStop::TRunStop(TImportExportMergeWindow& window)
    : window_(window), watch_(std::make_unique<TEscWatch>(&window, &stop_)) {
  window_.runStop_ = &stop_;
}

TImportExportMergeWindow::TRunStop::~TRunStop() {
  watch_.reset();
  window_.runStop_ = nullptr;
  if (std::exchange(window_.closeAfterRun_, false))
    QMetaObject::invokeMethod(&window_, [&w = window_] { w.reject(); }, Qt::QueuedConnection);
}

bool TImportExportMergeWindow::TRunStop::Poll() {
  constexpr std::uint64_t kPollMs = 100;
  const std::uint64_t now = CurrentClock().TickMs();
  if (!polled_ || now - lastPoll_ >= kPollMs) {
    polled_ = true;
    lastPoll_ = now;
    const TInputHold noInput;
    QCoreApplication::processEvents();
  }
  return stop_;
}

// ---------------------------------------------------------------- loading

void TImportExportMergeWindow::SelectWorkbookClick() {
  OpenWorkbookDialog.save = false;
  if (const std::optional<std::string> chosen = ShowFileDialog(OpenWorkbookDialog))
    WorkbookPathEdit->setText(Q(*chosen));
}

void TImportExportMergeWindow::OpenWorkbookClick() {
  if (busy_) return;
  const TBusyScope busy(busy_);
  Db1ChosenCount = 0;
  Db2ChosenCount = 0;
  WorksheetGrid->show();
  const std::string path = WorkbookPathEdit->text().toStdString();
  if (!FilePresent(path)) {
    ShowMessageBox("Specified file not found: " + path, ApplicationTitle());
    return;
  }
  // Reading a large workbook takes a while (an .xls is read by a program of
  // its own, which a stop ends).
  TRunStop stop(*this);
  TWorksheet sheet;
  try {
    sheet = ReadWorkbook(path, [&stop] { return stop.Poll(); });
  } catch (const EWorkbookStopped&) {
    ShowMessageBox("Open stopped: " + path + " was not loaded; the worksheet is as it was.", ApplicationTitle());
    return;
  }
  if (RemoveMoeCheckBox->isChecked()) RemoveMoeColumns(sheet);
  sheet_ = std::move(sheet);
  ShowWorksheet();

  // The start row of an export is not known yet: the widths come from the
  // rows below the two header rows of a census worksheet.
  const TFieldListResult fields = WorksheetFieldList(sheet_, 2);
  QString text;
  for (const std::string& line : fields.Lines) text += Q(line) + "\n";
  FieldListMemo->setPlainText(text);
  FieldListMemo->moveCursor(QTextCursor::Start);
  WorksheetStatusBar->showMessage(" Rows: " + QString::number(sheet_.RowCount()));
  ExportButton->setEnabled(true);
  if (!fields.NotFitting.empty()) {
    std::string message = "Some values do not fit a dBASE field and will be cut or rounded:";
    for (std::size_t i = 0; i < fields.NotFitting.size() && i < 10; ++i) message += "\n" + fields.NotFitting[i];
    if (fields.NotFitting.size() > 10)
      message += "\n... and " + std::to_string(fields.NotFitting.size() - 10) + " more";
    ShowMessageBox(message, ApplicationTitle(), MsgIcon::Warning);
  }
}

void TImportExportMergeWindow::ShowWorksheet() {
  WorksheetGrid->clear();
  WorksheetGrid->setColumnCount(static_cast<int>(sheet_.ColumnCount));
  WorksheetGrid->setRowCount(static_cast<int>(sheet_.RowCount()));
  for (std::size_t r = 0; r < sheet_.RowCount(); ++r)
    for (std::size_t c = 0; c < sheet_.ColumnCount; ++c) {
      const TWorkbookCell& cell = sheet_.Rows[r][c];
      if (cell.Text.empty()) continue;
      auto* item = new QTableWidgetItem(Q(cell.Text));
      if (cell.IsNumber) {
        item->setData(TWorksheetGridDelegate::NumberRole, true);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      WorksheetGrid->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  for (int c = 0; c < WorksheetGrid->columnCount(); ++c) WorksheetGrid->setColumnWidth(c, kColumnWidth);
  if (ExpandHeightRadioButton->isChecked())
    ExpandHeightClick();
  else
    NormalHeightClick();
}

void TImportExportMergeWindow::ClearWorksheetClick() {
  if (busy_) return;
  sheet_ = TWorksheet();
  WorksheetGrid->clear();
  WorksheetGrid->setRowCount(0);
  WorksheetGrid->setColumnCount(0);
  FieldListMemo->clear();
}

void TImportExportMergeWindow::NormalHeightClick() {
  if (WorksheetGrid->rowCount() > 1) WorksheetGrid->setRowHeight(1, kNormalRowHeight);
}

void TImportExportMergeWindow::ExpandHeightClick() {
  bool whole = false;
  int height = ExpandHeightEdit->text().trimmed().toInt(&whole);
  if (!whole) height = kExpandDefault;
  height = std::min(height, kExpandMost);
  if (WorksheetGrid->rowCount() > 1) WorksheetGrid->setRowHeight(1, height);
}

// ---------------------------------------------------------------- exporting

void TImportExportMergeWindow::ExportClick() {
  if (busy_) return;
  const TBusyScope busy(busy_);
  TRunStop stop(*this);
  const std::string defFile = WorkFolder + kDefFile;
  const std::string datFile = WorkFolder + kDatFile;

  // The data lines first: a row the engine cannot read whole stops the
  // export before anything on disk changes.
  const std::size_t startRow = static_cast<std::size_t>(StartRowSpinBox->value());
  std::vector<std::string> data;
  for (std::size_t r = startRow; r < sheet_.RowCount(); ++r) {
    data.push_back(DelimitedRow(sheet_.Rows[r]));
    if (data.back().size() > kDelimitedLineMost)
      throw std::runtime_error("Row " + std::to_string(r + 1) + " of the worksheet makes a line of " +
                               std::to_string(data.back().size()) + " characters; the table engine reads " +
                               std::to_string(kDelimitedLineMost) + ". Export fewer columns.");
  }

  // The export's work files and the table it builds are opened again only
  // while their names still lead to the files it made.
  const TWorkFilesMade made("the export");
  std::vector<std::string> fieldLines;
  for (const std::string& line : Lines(FieldListMemo->toPlainText())) fieldLines.push_back(Utf8ToAnsi(line));

  // The file the engine will use: the path trimmed, ".DBF" added when it
  // names no extension. Asking about any other name would append to an
  // existing table instead of replacing it.
  std::string path;
  {
    TTableComponent naming;
    naming.SetDbfFileName(Db1PathEdit->text().toStdString());
    path = naming.DbfFileName;
  }
  // Told where the user stops the export, or the wait for another program
  // writing the table or its layer.
  const auto toldStopped = [&path] {
    ShowMessageBox("Export stopped: " +
                       (FilePresent(path) ? path + " was left as it was." : "no table was made at " + path + "."),
                   ApplicationTitle());
  };
  const std::function<bool()> waitStopped = stop.Wait();
  // What an export stopped beside this table left goes first, or, once it
  // had begun to put its table in place, that table comes in.
  try {
    RecoverTableBuiltBeside(path, waitStopped);
  } catch (const EFileSetWaitEnded& e) {
    if (!e.Stopped()) throw;
    toldStopped();
    return;
  }
  bool create = true;
  if (FilePresent(path) && !AllowOverwriteCheckBox->isChecked() &&
      ShowMessageBox("File exists, delete?", ApplicationTitle(), MsgIcon::Question, MsgButtons::YesNo) !=
          MsgResult::Yes) {
    create = false;
  }

  std::vector<TBlankedField> blanked;
  std::vector<TOwnershipChange> ownershipChanges;
  // The table's text is OEM, unless a .cpg beside the table names another
  // page: readers that follow the .cpg (GDAL, the map layer) would read
  // OEM text in that page, so the table is written in it, as the merge
  // writes DB2.
  TTableLanguage language = TTableLanguage::tlOem;
  // Why a .cpg beside the table was not read, told once the table is written.
  std::string cpgUnread;
  if (create) {
    // The new table is built whole beside the old one and replaces it only
    // then, with its memo file when it has one: a stop or a full disk
    // half-way leaves the old table as it was.
    try {
      ownershipChanges = ReplaceTableBuiltBeside(
          path,
          [&](const std::string& built, const TTableFileRule& rule) {
            // Looked at once the table is held: no other program changes it now.
            const TCodePageFile cpg = ReadCodePageFile(path);
            cpgUnread = cpg.Unread;
            language = cpg.Language(TTableLanguage::tlOem);
            if (cpg.AsciiOnly()) {
              if (const std::string field = FirstNonAsciiTextField(sheet_, startRow, fieldLines); !field.empty())
                throw ETextOutsidePage("Text of " + field + " cannot be written in the code page of " + path +
                                       " (" + cpg.Name + ", named by " + cpg.Path + ").");
            }
            // Written once DB1's path is found writable: a refused export
            // leaves no work file.
            WriteWorkFile(defFile, fieldLines);
            {
              TTableComponent table;
              table.DbfFields = ReadFieldListFile(defFile);
              table.TableLanguage = language;
              table.FileRule = rule;
              table.SetDbfFileName(built);
              table.SetExclusive(true);
              table.Open();
              table.Close();
            }
            WriteWorkFile(datFile, data);
            TTableComponent fill;
            fill.FileRule = rule;
            fill.SetExclusive(true);
            fill.TableLanguage = language;
            fill.SetHideDeletedRecs(false);
            fill.ShowProgress = dbf1->ShowProgress;
            fill.SetDbfFileName(built);
            fill.Open();
            TAppendStop appendStop{[&stop] { return stop.Poll(); }};
            {
              // "$$dat.txt" is the export's own: read from the file itself.
              const TWorkTableOpens workFile;
              AppendTextToTable(fill, datFile, false, appendStop);
            }
            if (appendStop.Stopped) throw TRunStop::EStopped();
            blanked = LeaveNumberlessFieldsBlank(fill, sheet_, startRow, stop);
            fill.Close();
            DeclareCodePage(built, cpg);
          },
          // The window may hold the old table open from an earlier export.
          [this] { CloseDb1(); }, waitStopped, true);
    } catch (const TRunStop::EStopped&) {
      toldStopped();
      return;
    } catch (const ETextOutsidePage& e) {
      ShowMessageBox(e.what(), ApplicationTitle());
      return;
    } catch (const EFileSetWaitEnded& e) {
      if (!e.Stopped()) throw;
      toldStopped();
      return;
    } catch (const std::exception& e) {
      // A table that could not be written is told of as the table named,
      // and why in words, not as the table built beside it; the worksheet
      // and the field list stay for another try.
      const std::string reason = WriteFailureReason(path, e);
      if (reason.empty()) throw;
      throw EInOutError(ioWriteError, "Cannot write \"" + path + "\": " + reason);
    }
    CloseDb1();
    dbf1->TableLanguage = language;
    dbf1->SetDbfFileName(path);
    dbf1->Open();
    if (!cpgUnread.empty()) ShowMessageBox(cpgUnread, ApplicationTitle(), MsgIcon::Warning);
  }

  // Declined over a table the window does not hold open: nothing to show.
  if (!dbf1->Active()) return;
  // The path box names the table as written (".DBF" added to a name
  // without extension), where the merge then looks for DB1.
  Db1PathEdit->setText(Q(dbf1->DbfFileName));
  dbf1->GoTop();
  Db1StatusBar->showMessage(" DB1 Records: " + QString::number(dbf1->RecCount()));
  SelectDb1FieldsButton->setEnabled(true);
  SelectDb2FieldsButton->setEnabled(true);
  if (!blanked.empty()) ShowMessageBox(BlankedFieldsMessage(blanked), ApplicationTitle(), MsgIcon::Information);
  if (const std::string note = OwnershipChangesText(ownershipChanges); !note.empty())
    ShowMessageBox(note, ApplicationTitle(), MsgIcon::Warning);
}

void TImportExportMergeWindow::SelectDb1Click() {
  if (const std::optional<std::string> chosen = ShowFileDialog(SaveTableDialog)) Db1PathEdit->setText(Q(*chosen));
}

void TImportExportMergeWindow::SelectDb2Click() {
  if (const std::optional<std::string> chosen = ShowFileDialog(SaveTableDialog)) Db2PathEdit->setText(Q(*chosen));
}

// ---------------------------------------------------------------- the command

void TMainWindow::ImportExportMergeClick() {
  // Owned by the main window: it lives until the program ends.
  auto* form = new TImportExportMergeWindow(this);
  ImportExportMergeWindow = form;
  RunModal(*form);
}
