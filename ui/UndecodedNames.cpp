#include "ui/UndecodedNames.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTreeView>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/ByteNames.h"

namespace norvane::ui {

namespace {

struct TUndecodedFile {
  QString Shown;  // the name as DisplayText shows it
  qint64 Size = 0;
  QDateTime Modified;
};

struct TFolder {
  QString Path;  // as Qt names it
  std::vector<TUndecodedFile> Files;
};

// The regular files of Folder whose names are not UTF-8 and match a pattern,
// in the order of their shown names.
std::vector<TUndecodedFile> ReadUndecodedFiles(const QString& Folder, const std::vector<QRegularExpression>& Patterns) {
  std::vector<TUndecodedFile> Files;
  const std::string FolderBytes = QFile::encodeName(Folder).toStdString();
  std::unique_ptr<DIR, int (*)(DIR*)> Listing(opendir(FolderBytes.c_str()), closedir);
  if (!Listing) return Files;
  while (const dirent* Entry = readdir(Listing.get())) {
    const QByteArrayView Name(Entry->d_name);
    if (Name.isValidUtf8() || Name.startsWith('.')) continue;  // Qt lists it, or it is hidden
    struct stat Info {};
    if (stat((FolderBytes + '/' + Entry->d_name).c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) continue;
    const QString Shown = DisplayText(Entry->d_name);
    if (std::none_of(Patterns.begin(), Patterns.end(),
                     [&](const QRegularExpression& Pattern) { return Pattern.match(Shown).hasMatch(); }))
      continue;
    Files.push_back({Shown, static_cast<qint64>(Info.st_size), QDateTime::fromSecsSinceEpoch(Info.st_mtim.tv_sec)});
  }
  std::sort(Files.begin(), Files.end(), [](const auto& A, const auto& B) { return A.Shown < B.Shown; });
  return Files;
}

// The file system model's rows, followed in each folder by the files that it
// leaves out. An added row has a folder record as its internal pointer and
// no source index; each folder is read once, when a view first asks for it,
// so the count of added rows never changes behind the views' back.
class TUndecodedNamesModel : public QIdentityProxyModel {
 public:
  TUndecodedNamesModel(const QStringList& Patterns, QObject* Parent) : QIdentityProxyModel(Parent) {
    for (const QString& Pattern : Patterns)
      FPatterns.emplace_back(QRegularExpression::wildcardToRegularExpression(Pattern),
                             QRegularExpression::CaseInsensitiveOption);
  }

  bool IsAdded(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.model() != this) return false;
    return std::any_of(FFolders.begin(), FFolders.end(),
                       [&](const auto& Folder) { return Folder.second.get() == Index.internalPointer(); });
  }

  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override {
    if (Row < 0 || Column < 0 || IsAdded(Parent)) return {};
    const int Listed = ListedRows(Parent);
    if (Row < Listed) return QIdentityProxyModel::index(Row, Column, Parent);
    TFolder* Folder = FolderOf(Parent);
    if (Folder == nullptr || Row - Listed >= static_cast<int>(Folder->Files.size()) || Column >= columnCount(Parent))
      return {};
    return createIndex(Row, Column, Folder);
  }

  QModelIndex parent(const QModelIndex& Child) const override {
    if (!IsAdded(Child)) return QIdentityProxyModel::parent(Child);
    return mapFromSource(Files()->index(static_cast<TFolder*>(Child.internalPointer())->Path));
  }

  QModelIndex sibling(int Row, int Column, const QModelIndex& Index) const override {
    return Index.isValid() ? index(Row, Column, parent(Index)) : QModelIndex();
  }

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override {
    if (IsAdded(Parent)) return 0;
    const TFolder* Folder = FolderOf(Parent);
    return ListedRows(Parent) + (Folder != nullptr ? static_cast<int>(Folder->Files.size()) : 0);
  }

  int columnCount(const QModelIndex& Parent = QModelIndex()) const override {
    return IsAdded(Parent) ? 0 : QIdentityProxyModel::columnCount(Parent);
  }

  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override {
    return !IsAdded(Parent) && QIdentityProxyModel::hasChildren(Parent);
  }

  bool canFetchMore(const QModelIndex& Parent) const override {
    return !IsAdded(Parent) && QIdentityProxyModel::canFetchMore(Parent);
  }

  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    if (!IsAdded(Index)) return QIdentityProxyModel::flags(Index);
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  }

  QModelIndex mapToSource(const QModelIndex& Index) const override {
    return IsAdded(Index) ? QModelIndex() : QIdentityProxyModel::mapToSource(Index);
  }

  // Searches every row, the added ones too (typing a name's start in a view).
  QModelIndexList match(const QModelIndex& Start, int Role, const QVariant& Value, int Hits,
                        Qt::MatchFlags Flags) const override {
    return QAbstractItemModel::match(Start, Role, Value, Hits, Flags);
  }

  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override {
    if (!IsAdded(Index)) return QIdentityProxyModel::data(Index, Role);
    const auto* Folder = static_cast<const TFolder*>(Index.internalPointer());
    const TUndecodedFile& File = Folder->Files[Index.row() - ListedRows(parent(Index))];
    switch (Role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        // The columns of the file system model: name, size, type, date.
        switch (Index.column()) {
          case 0: return File.Shown;
          case 1: return QLocale::system().formattedDataSize(File.Size);
          case 2: return QMimeDatabase().mimeTypeForFile(File.Shown, QMimeDatabase::MatchExtension).comment();
          case 3: return QLocale::system().toString(File.Modified, QLocale::ShortFormat);
          default: return {};
        }
      case Qt::DecorationRole:
        if (Index.column() != 0) return {};
        return Files()->iconProvider()->icon(QAbstractFileIconProvider::File);
      case Qt::TextAlignmentRole:
        if (Index.column() != 1) return {};
        return QVariant::fromValue(Qt::AlignTrailing | Qt::AlignVCenter);
      case QFileSystemModel::FilePathRole: return QDir(Folder->Path).filePath(File.Shown);
      case QFileSystemModel::FileNameRole: return File.Shown;
      default: return {};
    }
  }

 private:
  QFileSystemModel* Files() const { return static_cast<QFileSystemModel*>(sourceModel()); }

  // The rows that the file system model itself lists under Parent.
  int ListedRows(const QModelIndex& Parent) const { return sourceModel()->rowCount(mapToSource(Parent)); }

  TFolder* FolderOf(const QModelIndex& Parent) const {
    const QModelIndex Source = mapToSource(Parent);
    if (!Source.isValid() || !Files()->isDir(Source)) return nullptr;  // the list of drives, or a file
    const QString Path = Files()->filePath(Source);
    std::unique_ptr<TFolder>& Folder = FFolders[Path];
    if (!Folder) Folder.reset(new TFolder{Path, ReadUndecodedFiles(Path, FPatterns)});
    return Folder.get();
  }

  std::vector<QRegularExpression> FPatterns;
  mutable std::map<QString, std::unique_ptr<TFolder>> FFolders;
};

// Qt's dialog treats a row without a source index as the list of drives: it
// would go there on a double click or Enter, and it leaves the name field
// empty when such a row is selected. This picker answers both for the added
// rows: it fills the name field and accepts the dialog.
class TUndecodedNamePicker : public QObject {
 public:
  TUndecodedNamePicker(QFileDialog* Dialog, TUndecodedNamesModel* Model)
      : QObject(Dialog), FDialog(Dialog), FModel(Model) {
    FName = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* List = Dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* Details = Dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    for (QAbstractItemView* View : {static_cast<QAbstractItemView*>(List), static_cast<QAbstractItemView*>(Details)}) {
      if (View == nullptr) continue;
      FViews.push_back({View, View->viewport()});
      View->installEventFilter(this);
      View->viewport()->installEventFilter(this);
    }
    if (List != nullptr) {
      QItemSelectionModel* Selection = List->selectionModel();
      connect(Selection, &QItemSelectionModel::selectionChanged, this, [this, Selection] { ShowSelectedName(*Selection); });
    }
  }

 protected:
  // Events reach this filter while the views are being destroyed too, so
  // nothing of a view is touched before the event is known to be one of the
  // two kinds that only a live view receives.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::MouseButtonDblClick) {
      const auto* Click = static_cast<QMouseEvent*>(Event);
      for (const TView& View : FViews)
        if (Watched == View.Viewport && Click->button() == Qt::LeftButton &&
            Pick(View.View, View.View->indexAt(Click->position().toPoint())))
          return true;
    } else if (Event->type() == QEvent::KeyPress) {
      const int Key = static_cast<QKeyEvent*>(Event)->key();
      for (const TView& View : FViews)
        if (Watched == View.View && (Key == Qt::Key_Return || Key == Qt::Key_Enter) &&
            Pick(View.View, View.View->currentIndex()))
          return true;
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  struct TView {
    QAbstractItemView* View;
    QWidget* Viewport;
  };

  bool Pick(QAbstractItemView* View, const QModelIndex& Index) {
    if (!FModel->IsAdded(Index)) return false;
    View->selectionModel()->select(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    static_cast<QDialog*>(FDialog)->accept();  // the file dialog's own, which checks the pick
    return true;
  }

  void ShowSelectedName(const QItemSelectionModel& Selection) {
    const QModelIndexList Rows = Selection.selectedRows();
    if (FName == nullptr || FName->hasFocus() || Rows.size() != 1 || !FModel->IsAdded(Rows.first())) return;
    FName->setText(Rows.first().data().toString());
  }

  QFileDialog* FDialog;
  TUndecodedNamesModel* FModel;
  std::vector<TView> FViews;
  QLineEdit* FName = nullptr;
};

}  // namespace

void ShowUndecodedNames(QFileDialog* Dialog, const QStringList& Patterns) {
  auto* Model = new TUndecodedNamesModel(Patterns, Dialog);
  Dialog->setProxyModel(Model);  // the dialog takes it and gives it its file system model
  new TUndecodedNamePicker(Dialog, Model);
}

}  // namespace norvane::ui
