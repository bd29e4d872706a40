/*
 * Defines the shared globals with their empty or zero starting values, and resolves the program
 * path: a path given to SetProgramPath wins over the running executable's.
 */
#include "SharedState.h"

#include <QCoreApplication>

std::string MasterKey;
std::string CbsaCode;
std::string MapProject;
std::string GeocodingKey;
std::string WorkFolder;
std::string FieldDialogMode;
std::vector<std::string> Db1FieldList;
std::vector<std::string> Db2FieldList;
bool Db1FieldsChosen = false;
bool Db2FieldsChosen = false;
std::int32_t Db1ChosenCount = 0;
std::int32_t Db2ChosenCount = 0;
std::int32_t SelectedLayerIndex = 0;

namespace {

std::string& ProgramPathOverride() {
  static std::string path;
  return path;
}

}  // namespace

std::string ProgramPath() {
  if (!ProgramPathOverride().empty()) return ProgramPathOverride();
  // Without an application object Qt cannot give the executable's path, so the result is empty.
  if (QCoreApplication::instance() == nullptr) return std::string();
  return QCoreApplication::applicationFilePath().toStdString();
}

void SetProgramPath(const std::string& path) { ProgramPathOverride() = path; }

std::string FolderOf(const std::string& path) {
  // Only '/' counts as a separator: "/data/maps/a.prj" gives "/data/maps/", and "a.prj" gives "".
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
