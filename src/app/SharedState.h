#pragma once
// The application's shared globals: the option values of the program's
// options file, the geocoding key, and the state that the Import-Export-Merge
// tool and its field chooser pass between them. All start empty or zero.
//
// Texts are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

// Option values (section [Options] of the options file).
extern std::string MasterKey;   // "masterkey": shown and edited in the Options form only
extern std::string CbsaCode;    // "cbsa": held and saved only
extern std::string MapProject;  // "mapproject": the project opened when the main window shows

// Appended to the geocoding request of Find Address; no command sets it.
extern std::string GeocodingKey;
// Folder prefix of the Import-Export-Merge tool's work files; empty: the
// current folder.
extern std::string WorkFolder;
// "1" or "2": the table the field chooser is filling.
extern std::string FieldDialogMode;
// Fields chosen for the first and the second table of a merge.
extern std::vector<std::string> Db1FieldList;
extern std::vector<std::string> Db2FieldList;
extern bool Db1FieldsChosen;
extern bool Db2FieldsChosen;
// Number of chosen fields minus one.
extern std::int32_t Db1ChosenCount;
extern std::int32_t Db2ChosenCount;

// Index in the map's layer list of the layer the legend highlights (kept in
// step by the main window, also when that layer moves in the list); the
// layer that Identify searches, Remove Layer removes and Find and Export
// Layer work on. 0 (the bottom layer) before any selection, after the
// highlighted layer is removed and when another map is opened.
extern std::int32_t SelectedLayerIndex;

// The program file: the running executable, or the path a test gave with
// SetProgramPath. The options file and the work files go beside it.
std::string ProgramPath();
void SetProgramPath(const std::string& path);
// The folder of a path with a trailing "/" ("" for a bare name).
std::string FolderOf(const std::string& path);
