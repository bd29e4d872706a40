/*
 * Holds every user-facing text of the library as a global string, kept in one table with its
 * localization key, its English default and whether a localization may replace it. At program
 * start the table is walked once without a callback, writing every English text; later calls with
 * a callback hand each offered text and its key to the callback, then every registered listener is
 * notified so it can refresh. GisTryFormat fills %-placeholders from text and integer arguments,
 * and EGIS_Exception builds its message from a template through it, falling back to the raw
 * template when formatting fails, and reads a number from the template's start.
 */
#include "GisResource.h"

#include <charconv>
#include <cstdint>

namespace {

// One localizable text: its key, the string it fills, the English default and whether a
// localization sees it.
struct TextEntry {
  // The key handed to the localization callback alongside the text.
  const char* name;
  // The string written to; each entry points at a different one.
  std::string* text;
  // Written into the text on every call without a callback.
  const char* english;
  // A false entry is only ever given its English text.
  bool offered;  // offered to a localisation
};

}  // namespace

// clang-format off
std::string GIS_RS_CHARSET;
// Filled with "Feature not implemented"; unlike the ERR texts it starts with no code number.
std::string GIS_RS_NOT_IMPLEMENTED;
std::string GIS_RS_BTN_OK;
std::string GIS_RS_BTN_APPLY;
std::string GIS_RS_BTN_CANCEL;
// Button captions keep their "&" marks exactly as given, as in "&Reset"; nothing here strips them.
std::string GIS_RS_BTN_RESET;
// The default "&Select ..." ends in a space and three dots, carried over unchanged.
std::string GIS_RS_BTN_SELECT;
std::string GIS_RS_BTN_WIZARD;
std::string GIS_RS_BTN_NEXT;
std::string GIS_RS_BTN_PREVIOUS;
// Shares the English "Help" with GIS_RS_PREVIEW_HELP, but the keys differ, so a localization can
// give them different texts.
std::string GIS_RS_BTN_HELP;
// Error templates from here on begin with a four-digit code; this one has no placeholder, so an
// EGIS_Exception built from it has the template as its message and keeps Data and Value only in
// its fields.
std::string GIS_RS_ERR_UNIMPLEMENTED;
std::string GIS_RS_ERR_UNTESTED;
std::string GIS_RS_ERR_INI_PARAMS;
// The single "%s" takes Data; Value is an unused argument, which the formatter allows.
std::string GIS_RS_ERR_ABSTRACT_CLASS;
// "%s" takes Data, followed by a full stop, so Data itself needs none.
std::string GIS_RS_ERR_ABSTRACT_METHOD;
// "%s" ends the template, taking Data after a space.
std::string GIS_RS_ERR_BAD_CALL;
std::string GIS_RS_ERR_WRONGSHAPE;
std::string GIS_RS_ERR_WRONGFIELD;
// The "%s" sits inside double quotes, so empty Data still leaves the two quotes in the message.
std::string GIS_RS_ERR_SQLQUERY;
// Two placeholders in the order Data, Value: "%s" is the quoted file name and "%d" the code.
std::string GIS_RS_ERR_FILEMAPPING;
// Data "a.shp" and Value 5 give 0031 Error during reading file "a.shp" (code 5).
std::string GIS_RS_ERR_FILEREAD;
// Same shape as the read error: quoted file name from Data, code from Value.
std::string GIS_RS_ERR_FILEWRITE;
// Quoted "%s" takes Data; Value is unused.
std::string GIS_RS_ERR_FILEEXIST;
std::string GIS_RS_ERR_FILEBADFORMAT;
std::string GIS_RS_ERR_FILENEWERVERSION;
// Quoted "%s" takes Data; Value is unused.
std::string GIS_RS_ERR_FILEEXTENSION;
std::string GIS_RS_ERR_FILEPASSWORD;
// No placeholder; the message is the template itself.
std::string GIS_RS_ERR_GEOMETRY;
// Quoted field name from Data; Value is unused.
std::string GIS_RS_ERR_FIELDEXIST;
std::string GIS_RS_ERR_FIELDNOEXIST;
// Quoted field name from Data; Value is unused.
std::string GIS_RS_ERR_FIELDREADONLY;
std::string GIS_RS_ERR_NOEDITABLE;
// The quoted "%s" carries the rejected text as given in Data.
std::string GIS_RS_ERR_WRONGFLOAT;
std::string GIS_RS_ERR_WRONGBOOLEAN;
std::string GIS_RS_ERR_WRONGDATE;
// Quoted layer name from Data; Value is unused.
std::string GIS_RS_ERR_LAYEREXIST;
std::string GIS_RS_ERR_LAYERNOEXIST;
std::string GIS_RS_ERR_LAYERBADEXTENT;
// "%s" follows a colon and space and takes Data unquoted, so one Data string must carry the whole
// list of names.
std::string GIS_RS_ERR_LAYERMISSED;
std::string GIS_RS_ERR_LAYERSQLERROR;
// File name from Data and line number from Value, in that order.
std::string GIS_RS_ERR_TXTFILESTRUCT;
// After the quoted file name the template ends in a colon and a space, so the message ends there
// with nothing after it.
std::string GIS_RS_ERR_E00ENTRY;
// Quoted "%s" takes Data; Value is unused.
std::string GIS_RS_ERR_ADOJOIN;
// Quoted "%s" takes Data; Value is unused.
std::string GIS_RS_ERR_BADPARAM;
std::string GIS_RS_ERR_BADPIXELFORMAT;
std::string GIS_RS_ERR_IMAGETOBIG;
// "%s%d" are side by side, so Data "X" and Value 3 give "type X3" with no separator.
std::string GIS_RS_ERR_UNSUPPORTEDWKB;
// Only a quoted "%s"; Value is unused.
std::string GIS_RS_ERR_UNSUPPORTEDWKT;
// Same side-by-side "%s%d" as the WKB text.
std::string GIS_RS_ERR_UNSUPPORTEDGDO;
// Data, then Value inside parentheses: "F" and 2 give "feature F (2)".
std::string GIS_RS_ERR_UNSUPPORTEDFEATURE;
std::string GIS_RS_ERR_UNSUPPORTEDDIALECT;
// Topology texts have no placeholder.
std::string GIS_RS_ERR_TOPOLOGY_CANTBEFIXED;
std::string GIS_RS_ERR_TOPOLOGY_EMPTYAFTERFIX;
// No placeholder; the message is the template itself.
std::string GIS_RS_ERR_PIXELSTORE_WRONGSOURCE;
// Quoted "%s" takes Data.
std::string GIS_RS_ERR_ELLIPSOID_NOEXIST;
// "%s" is unquoted, so Data carries the value as text; Value is unused.
std::string GIS_RS_ERR_LATITUDE_INVALID;
std::string GIS_RS_ERR_LONGITUDE_INVALID;
std::string GIS_RS_ERR_EASTING_INVALID;
std::string GIS_RS_ERR_NORTHING_INVALID;
// Quoted "%s" takes Data.
std::string GIS_RS_ERR_COORIDINATE_INVALID;
std::string GIS_RS_ERR_ORIGINLATITUDE_INVALID;
std::string GIS_RS_ERR_CENTRALMERIDIAN_INVALID;
// No placeholder, unlike the neighbouring invalid-value texts.
std::string GIS_RS_ERR_STANDARDPARALELL_INVALID;
std::string GIS_RS_ERR_LATITUDEPOINT12_INVALID;
// "%s%d" inside quotes: Data and Value are joined with no separator, as in "Zone "N3"" from "N"
// and 3.
std::string GIS_RS_ERR_ZONE_INVALID;
// Same quoted "%s%d" as the zone text above.
std::string GIS_RS_ERR_ZONE_OVERRIDEERROR;
std::string GIS_RS_ERR_COORDINATES_INVALID;
std::string GIS_RS_ERR_PRJ_NOTSOLVABELE;
std::string GIS_RS_ERR_PRJ_DISTORTED;
// The corrected-value texts have no placeholders, so Data and Value never reach the message.
std::string GIS_RS_ERR_LATITUDE_FIXED;
std::string GIS_RS_ERR_LONGITUDE_FIXED;
std::string GIS_RS_ERR_NORTHING_FIXED;
std::string GIS_RS_ERR_EASTING_FIXED;
std::string GIS_RS_ERR_ORIGINLATITUDE_FIXED;
std::string GIS_RS_ERR_CENTRALMERIDIAN_FIXED;
std::string GIS_RS_ERR_STANDARDPARALLEL_1_FIXED;
std::string GIS_RS_ERR_STANDARDPARALLEL_2_FIXED;
std::string GIS_RS_ERR_SCALEFACTOR_FIXED;
// The file-group names carry no "&" mark and no placeholder.
std::string GIS_RS_GENERAL_ALLSUPPORTED;
std::string GIS_RS_GENERAL_ALLPROJECT;
std::string GIS_RS_GENERAL_ALLVECTOR;
std::string GIS_RS_GENERAL_ALLGRID;
std::string GIS_RS_GENERAL_ALLPIXEL;
// Legend texts from here have no code number, so an EGIS_Exception built from one would get Number
// 0.
std::string GIS_RS_LEGEND_NONE;
// "Vector: %s" takes one text argument; formatted with no argument it fails, and EGIS_Exception
// would then show the raw template.
std::string GIS_RS_LEGEND_DLGVECTOR;
// "Raster: %s" takes one text argument, like the vector caption.
std::string GIS_RS_LEGEND_DLGPIXEL;
std::string GIS_RS_LEGEND_SEC_VISIBLE;
std::string GIS_RS_LEGEND_SEC_HIDDEN;
std::string GIS_RS_LEGEND_SEC_SCALE;
std::string GIS_RS_LEGEND_SEC_QUERY;
// Shares "Renderer" with GIS_RS_LEGEND_PAG_RENDERER under a different key.
std::string GIS_RS_LEGEND_SEC_RENDERER;
std::string GIS_RS_LEGEND_PAG_LAYER;
std::string GIS_RS_LEGEND_PAG_SECTION;
std::string GIS_RS_LEGEND_PAG_RENDERER;
std::string GIS_RS_LEGEND_PAG_LINE;
std::string GIS_RS_LEGEND_PAG_AREA;
std::string GIS_RS_LEGEND_PAG_MARKER;
std::string GIS_RS_LEGEND_PAG_LABEL;
std::string GIS_RS_LEGEND_PAG_CHART;
std::string GIS_RS_LEGEND_PAG_PIXEL;
std::string GIS_RS_LEGEND_PAG_GRID;
std::string GIS_RS_LEGEND_TAB_PRAMS;
// Not offered: a localizing call never touches it, so it keeps the text the last call without a
// callback gave it unless other code writes it.
std::string GIS_RS_LEGEND_TAB_INFO;
std::string GIS_RS_LEGEND_TAB_FIRST;
std::string GIS_RS_LEGEND_TAB_SECOND;
std::string GIS_RS_LEGEND_TAB_LINE;
std::string GIS_RS_LEGEND_TAB_AREA;
std::string GIS_RS_LEGEND_TAB_OUTLINE;
std::string GIS_RS_LEGEND_TAB_MARKER;
std::string GIS_RS_LEGEND_TAB_LABEL;
std::string GIS_RS_LEGEND_TAB_POSITION;
std::string GIS_RS_LEGEND_TAB_SMART;
std::string GIS_RS_LEGEND_TAB_CHART;
std::string GIS_RS_LEGEND_TAB_VALUES14;
std::string GIS_RS_LEGEND_TAB_VALUES58;
std::string GIS_RS_LEGEND_PRM_VISIBLE;
std::string GIS_RS_LEGEND_PRM_PATH;
// Shares "&Name" with GIS_RS_ATTRIBUTES_DLG_LBLNAME under a different key.
std::string GIS_RS_LEGEND_PRM_NAME;
std::string GIS_RS_LEGEND_PRM_CAPTION;
std::string GIS_RS_LEGEND_PRM_PROJECTION;
std::string GIS_RS_LEGEND_PRM_SELECT;
std::string GIS_RS_LEGEND_PRM_CACHEDPAINT;
std::string GIS_RS_LEGEND_PRM_INCREMENTALPAINT;
std::string GIS_RS_LEGEND_PRM_MINSCALE;
std::string GIS_RS_LEGEND_PRM_SCALE_CURRENT;
std::string GIS_RS_LEGEND_PRM_MAXSCALE;
std::string GIS_RS_LEGEND_PRM_TRANSPARENCY;
std::string GIS_RS_LEGEND_PRM_ADDITION;
// Defaults differ from GIS_RS_LEGEND_TAB_INFO, and only this one is offered to a localization.
std::string GIS_RS_LEGEND_PRM_INFO;
std::string GIS_RS_LEGEND_PRM_COMMENTS;
// Not offered to a localization, like GIS_RS_LEGEND_PRM_TOCODEPAGE: both stay at the text the last
// call without a callback wrote.
std::string GIS_RS_LEGEND_PRM_FROMCODEPAGE;
// Not offered to a localization; see the From CodePage text.
std::string GIS_RS_LEGEND_PRM_TOCODEPAGE;
// The long caption keeps its parenthesised remark as part of one string.
std::string GIS_RS_LEGEND_PRM_RENDER;
std::string GIS_RS_LEGEND_PRM_LEGEND;
std::string GIS_RS_LEGEND_PRM_ZONES;
// Shares "&Minimum value" with GIS_RS_LEGEND_PRM_MINIMUM under a different key.
std::string GIS_RS_LEGEND_PRM_MINVAL;
std::string GIS_RS_LEGEND_PRM_MAXVAL;
std::string GIS_RS_LEGEND_PRM_STARTCOLOR;
std::string GIS_RS_LEGEND_PRM_ENDCOLOR;
std::string GIS_RS_LEGEND_PRM_DEFAULTCOLOR;
std::string GIS_RS_LEGEND_PRM_STARTSIZE;
std::string GIS_RS_LEGEND_PRM_ENDSIZE;
std::string GIS_RS_LEGEND_PRM_DEFAULTSIZE;
// Another caption carrying a parenthesised remark within one string.
std::string GIS_RS_LEGEND_PRM_EXPRESSION;
std::string GIS_RS_LEGEND_PRM_ROUND;
std::string GIS_RS_LEGEND_PRM_STYLE;
std::string GIS_RS_LEGEND_PRM_WIDTH;
std::string GIS_RS_LEGEND_PRM_HEIGHT;
std::string GIS_RS_LEGEND_PRM_USERENDERER;
// Shares "&Color" with GIS_RS_LEGEND_WIZARD_RBDCOLOR under a different key.
std::string GIS_RS_LEGEND_PRM_COLOR;
std::string GIS_RS_LEGEND_PRM_BITMAP;
std::string GIS_RS_LEGEND_PRM_PATTERN;
std::string GIS_RS_LEGEND_PRM_SYMBOL;
std::string GIS_RS_LEGEND_PRM_SYMBOLGAP;
std::string GIS_RS_LEGEND_PRM_SYMBOLROTATE;
std::string GIS_RS_LEGEND_PRM_SYMBOLSIZE;
std::string GIS_RS_LEGEND_PRM_SIZE;
std::string GIS_RS_LEGEND_PRM_FIELD;
std::string GIS_RS_LEGEND_PRM_VALUE;
std::string GIS_RS_LEGEND_PRM_FONT;
std::string GIS_RS_LEGEND_PRM_POSITION;
std::string GIS_RS_LEGEND_PRM_FLOW;
std::string GIS_RS_LEGEND_PRM_ALIGNMENT;
std::string GIS_RS_LEGEND_PRM_SINGLELINE;
std::string GIS_RS_LEGEND_PRM_LEFTJUSTIFY;
std::string GIS_RS_LEGEND_PRM_CENTER;
std::string GIS_RS_LEGEND_PRM_RIGHTJUSTIFY;
std::string GIS_RS_LEGEND_PRM_FOLLOW;
std::string GIS_RS_LEGEND_PRM_AVOIDOVERLAP;
std::string GIS_RS_LEGEND_PRM_AVOIDDUPLICATES;
// The minimum and maximum captions here and the shorter Min and Max ones below are separate keys.
std::string GIS_RS_LEGEND_PRM_MINIMUM;
std::string GIS_RS_LEGEND_PRM_MAXIMUM;
std::string GIS_RS_LEGEND_PRM_MIN;
std::string GIS_RS_LEGEND_PRM_MAX;
std::string GIS_RS_LEGEND_PRM_VALUES;
std::string GIS_RS_LEGEND_PRM_LEGENDS;
std::string GIS_RS_LEGEND_PRM_RED;
std::string GIS_RS_LEGEND_PRM_GREEN;
std::string GIS_RS_LEGEND_PRM_BLUE;
std::string GIS_RS_LEGEND_PRM_BRIGHTNESS;
std::string GIS_RS_LEGEND_PRM_CONTRAST;
std::string GIS_RS_LEGEND_PRM_INVERSION;
std::string GIS_RS_LEGEND_PRM_GRAYSCALE;
std::string GIS_RS_LEGEND_PRM_HISTOGRAM;
std::string GIS_RS_LEGEND_PRM_INCLUDEINLEGEND;
// Font dialog texts begin here; the check-box captions each carry one "&".
std::string GIS_RS_LEGEND_DLGFONT;
std::string GIS_RS_LEGEND_DLGFONT_LBLFONTS;
std::string GIS_RS_LEGEND_DLGFONT_LBLCHARS;
std::string GIS_RS_LEGEND_DLGFONT_GRPSTYLES;
std::string GIS_RS_LEGEND_DLGFONT_CHKBOLD;
std::string GIS_RS_LEGEND_DLGFONT_CHKITALIC;
std::string GIS_RS_LEGEND_DLGFONT_CHKUNDELINE;
std::string GIS_RS_LEGEND_DLGFONT_STRIKEOUT;
std::string GIS_RS_LEGEND_DLGBITMAP;
// Filter text alternates description and mask, separated by "|"; this one is a single pair.
std::string GIS_RS_LEGEND_DLGBITMAP_FILTER;
std::string GIS_RS_LEGEND_DLGSYMBOL;
std::string GIS_RS_LEGEND_DLGSYMBOL_FONT;
std::string GIS_RS_LEGEND_DLGSYMBOL_FILE;
// Three description and mask pairs, six "|"-separated fields in all.
std::string GIS_RS_LEGEND_DLGSYMBOL_FILTER;
std::string GIS_RS_LEGEND_WIZARD_RENDER;
std::string GIS_RS_LEGEND_WIZARD_GRID;
// The only placeholder is "%d", so a GisTryFormat call must pass an integer first; a text first
// argument fails the format.
std::string GIS_RS_LEGEND_WIZARD_VALLIMIT;
// Single "%d" that needs an integer first argument, like the values-limit text.
std::string GIS_RS_LEGEND_WIZARD_RECLIMIT;
// The parenthesis opened in the English default is not closed within the string.
std::string GIS_RS_LEGEND_WIZARD_FORMULA;
std::string GIS_RS_LEGEND_WIZARD_RDBMARKER;
std::string GIS_RS_LEGEND_WIZARD_RDBLINE;
std::string GIS_RS_LEGEND_WIZARD_RDBAREA;
std::string GIS_RS_LEGEND_WIZARD_RDBUNIQUE;
std::string GIS_RS_LEGEND_WIZARD_RDBCONTINOUS;
std::string GIS_RS_LEGEND_WIZARD_LBLUNIQUE;
std::string GIS_RS_LEGEND_WIZARD_LBLMIN;
std::string GIS_RS_LEGEND_WIZARD_LBLMAX;
std::string GIS_RS_LEGEND_WIZARD_LBLSTEP;
std::string GIS_RS_LEGEND_WIZARD_LBLLEGSTEP;
// The default carries two "&" marks, kept as written.
std::string GIS_RS_LEGEND_WIZARD_CHKAVG;
std::string GIS_RS_LEGEND_WIZARD_CHKLOG;
std::string GIS_RS_LEGEND_WIZARD_GRPSHAPE;
std::string GIS_RS_LEGEND_WIZARD_GRPVALUE;
std::string GIS_RS_LEGEND_WIZARD_RBDSIZE;
std::string GIS_RS_LEGEND_WIZARD_RBDCOLOR;
std::string GIS_RS_LEGEND_WIZARD_OUTLINEWIDTH;
std::string GIS_RS_LEGEND_WIZARD_OUTLINECOLOR;
// Same English text as GIS_RS_LEGEND_WIZARD_VALLIMIT under its own key, so the two can be
// localized apart.
std::string GIS_RS_LEGEND_WIZARD_OVERLIMIT;
std::string GIS_RS_ATTRIBUTES_MNUADD;
std::string GIS_RS_ATTRIBUTES_MNUMODIFY;
std::string GIS_RS_ATTRIBUTES_MNUDELETE;
std::string GIS_RS_ATTRIBUTES_DLG_LBLNAME;
std::string GIS_RS_ATTRIBUTES_DLG_LBLTYPE;
// Five type names, each followed by a CR, the last one included; a localization must keep that
// separator for the list to split the same way.
std::string GIS_RS_ATTRIBUTES_DLG_CMBTYPE;
std::string GIS_RS_ATTRIBUTES_DLG_LBLWIDTH;
std::string GIS_RS_ATTRIBUTES_DLG_LBLDECIMAL;
// Used as plain text with no "&" and no placeholder.
std::string GIS_RS_ATTRIBUTES_DLG_NEWFIELD;
std::string GIS_RS_ATTRIBUTES_DLG_ADD;
// Quoted "%s" takes the field name.
std::string GIS_RS_ATTRIBUTES_DLG_MODIFY;
// Quoted "%s" takes the field name, like the modify title.
std::string GIS_RS_ATTRIBUTES_DLG_DELETE;
std::string GIS_RS_PREVIEW_DLG;
std::string GIS_RS_PREVIEW_PRINT;
std::string GIS_RS_PREVIEW_SETUP;
std::string GIS_RS_PREVIEW_NEXTPAGE;
std::string GIS_RS_PREVIEW_PREVPAGE;
// Shares "Help" with GIS_RS_BTN_HELP under a different key.
std::string GIS_RS_PREVIEW_HELP;
std::string GIS_RS_GPS_TIME;
std::string GIS_RS_GPS_LONGITUDE;
std::string GIS_RS_GPS_LATITUDE;
std::string GIS_RS_GPS_PRECISION;
std::string GIS_RS_GPS_ALTITUDE;
std::string GIS_RS_GPS_SPEED;
std::string GIS_RS_GPS_COURSE;
std::string GIS_RS_GPS_SATELLITES;
// The default is all lower case, unlike the other GPS captions.
std::string GIS_RS_GPS_UNDEFINED;

namespace {

// One slot per EPSG area name; being in an unnamed namespace, the slots are reached outside this
// file only by the callback through their table entries.
std::string gEpsgTexts[474];

// Entries are walked in this order, so a callback sees GIS_RS_CHARSET first; the EPSG entries take
// array slots 0 to 473 in order, one each, and only the one keyed GIS_RS_EPSG_2371 is not offered.
const TextEntry kTexts[] = {
    {"GIS_RS_CHARSET", &GIS_RS_CHARSET, "DEFAULT", true},
    {"GIS_RS_NOT_IMPLEMENTED", &GIS_RS_NOT_IMPLEMENTED, "Feature not implemented", true},
    {"GIS_RS_BTN_OK", &GIS_RS_BTN_OK, "OK", true},
    {"GIS_RS_BTN_APPLY", &GIS_RS_BTN_APPLY, "Apply", true},
    {"GIS_RS_BTN_CANCEL", &GIS_RS_BTN_CANCEL, "Cancel", true},
    {"GIS_RS_BTN_RESET", &GIS_RS_BTN_RESET, "&Reset", true},
    {"GIS_RS_BTN_SELECT", &GIS_RS_BTN_SELECT, "&Select ...", true},
    {"GIS_RS_BTN_WIZARD", &GIS_RS_BTN_WIZARD, "&Wizard ...", true},
    {"GIS_RS_BTN_NEXT", &GIS_RS_BTN_NEXT, "&Next >>", true},
    {"GIS_RS_BTN_PREVIOUS", &GIS_RS_BTN_PREVIOUS, "<< &Previous", true},
    {"GIS_RS_BTN_HELP", &GIS_RS_BTN_HELP, "Help", true},
    {"GIS_RS_ERR_UNIMPLEMENTED", &GIS_RS_ERR_UNIMPLEMENTED, "0001 Unimplemented feature", true},
    {"GIS_RS_ERR_UNTESTED", &GIS_RS_ERR_UNTESTED, "0002 Untested case", true},
    {"GIS_RS_ERR_INI_PARAMS", &GIS_RS_ERR_INI_PARAMS, "0003 Ini params are incorrect", true},
    {"GIS_RS_ERR_ABSTRACT_CLASS", &GIS_RS_ERR_ABSTRACT_CLASS, "0004 Abstract class %s. Use one of derived class", true},
    {"GIS_RS_ERR_ABSTRACT_METHOD", &GIS_RS_ERR_ABSTRACT_METHOD, "0005 Abstract method call. %s.", true},
    {"GIS_RS_ERR_BAD_CALL", &GIS_RS_ERR_BAD_CALL, "0006 Improper call of the method (bad parameters?) %s", true},
    {"GIS_RS_ERR_WRONGSHAPE", &GIS_RS_ERR_WRONGSHAPE, "0010 Wrong or incompatible shape type", true},
    {"GIS_RS_ERR_WRONGFIELD", &GIS_RS_ERR_WRONGFIELD, "0011 Wrong or incompatible field type", true},
    {"GIS_RS_ERR_SQLQUERY", &GIS_RS_ERR_SQLQUERY, "0020 Wrong expression \"%s\"", true},
    {"GIS_RS_ERR_FILEMAPPING", &GIS_RS_ERR_FILEMAPPING, "0030 Error during mapping file \"%s\" (code %d)", true},
    {"GIS_RS_ERR_FILEREAD", &GIS_RS_ERR_FILEREAD, "0031 Error during reading file \"%s\" (code %d)", true},
    {"GIS_RS_ERR_FILEWRITE", &GIS_RS_ERR_FILEWRITE, "0032 Error during writing file \"%s\" (code %d)", true},
    {"GIS_RS_ERR_FILEEXIST", &GIS_RS_ERR_FILEEXIST, "0033 File \"%s\" already exist", true},
    {"GIS_RS_ERR_FILEBADFORMAT", &GIS_RS_ERR_FILEBADFORMAT, "0034 File \"%s\" has wrong format or was corrupted", true},
    {"GIS_RS_ERR_FILENEWERVERSION", &GIS_RS_ERR_FILENEWERVERSION, "0035 File \"%s\" was created in a newer version of program", true},
    {"GIS_RS_ERR_FILEEXTENSION", &GIS_RS_ERR_FILEEXTENSION, "0036 Unrecognized file extension for \"%s\"", true},
    {"GIS_RS_ERR_FILEPASSWORD", &GIS_RS_ERR_FILEPASSWORD, "0037 File \"%s\" is password protected", true},
    {"GIS_RS_ERR_GEOMETRY", &GIS_RS_ERR_GEOMETRY, "0040 Error in geometry data", true},
    {"GIS_RS_ERR_FIELDEXIST", &GIS_RS_ERR_FIELDEXIST, "0050 Field \"%s\" already exist", true},
    {"GIS_RS_ERR_FIELDNOEXIST", &GIS_RS_ERR_FIELDNOEXIST, "0051 Field \"%s\" does not exist or is marked as deleted", true},
    {"GIS_RS_ERR_FIELDREADONLY", &GIS_RS_ERR_FIELDREADONLY, "0052 Field \"%s\" is readonly", true},
    {"GIS_RS_ERR_NOEDITABLE", &GIS_RS_ERR_NOEDITABLE, "0060 Shape is not ediatble", true},
    {"GIS_RS_ERR_WRONGFLOAT", &GIS_RS_ERR_WRONGFLOAT, "0070 Wrong float value \"%s\"", true},
    {"GIS_RS_ERR_WRONGBOOLEAN", &GIS_RS_ERR_WRONGBOOLEAN, "0071 Wrong boolean value \"%s\"", true},
    {"GIS_RS_ERR_WRONGDATE", &GIS_RS_ERR_WRONGDATE, "0072 Wrong date value \"%s\"", true},
    {"GIS_RS_ERR_LAYEREXIST", &GIS_RS_ERR_LAYEREXIST, "0080 Layer \"%s\" already exist", true},
    {"GIS_RS_ERR_LAYERNOEXIST", &GIS_RS_ERR_LAYERNOEXIST, "0081 Layer \"%s\" does not exist", true},
    {"GIS_RS_ERR_LAYERBADEXTENT", &GIS_RS_ERR_LAYERBADEXTENT, "0082 Layer \"%s\" has bad extent. Probably corrupted world file", true},
    {"GIS_RS_ERR_LAYERMISSED", &GIS_RS_ERR_LAYERMISSED, "0083 Layer(s) can not be opened: %s", true},
    {"GIS_RS_ERR_LAYERSQLERROR", &GIS_RS_ERR_LAYERSQLERROR, "0085 Can not connect to SQL based layer: %s", true},
    {"GIS_RS_ERR_TXTFILESTRUCT", &GIS_RS_ERR_TXTFILESTRUCT, "0090 File structure error in file \"%s\" as line %d", true},
    {"GIS_RS_ERR_E00ENTRY", &GIS_RS_ERR_E00ENTRY, "0091 File \"%s\" has no entry: ", true},
    {"GIS_RS_ERR_ADOJOIN", &GIS_RS_ERR_ADOJOIN, "0100 Invalid ADO join \"%s\"", true},
    {"GIS_RS_ERR_BADPARAM", &GIS_RS_ERR_BADPARAM, "0110 Invalid parameter \"%s\"", true},
    {"GIS_RS_ERR_BADPIXELFORMAT", &GIS_RS_ERR_BADPIXELFORMAT, "0120 Unsupported pixel format (color depth)", true},
    {"GIS_RS_ERR_IMAGETOBIG", &GIS_RS_ERR_IMAGETOBIG, "0130 Image is to big", true},
    {"GIS_RS_ERR_UNSUPPORTEDWKB", &GIS_RS_ERR_UNSUPPORTEDWKB, "0140 Unsupported WKB type %s%d", true},
    {"GIS_RS_ERR_UNSUPPORTEDWKT", &GIS_RS_ERR_UNSUPPORTEDWKT, "0141 Unsupported WKT type \"%s\"", true},
    {"GIS_RS_ERR_UNSUPPORTEDGDO", &GIS_RS_ERR_UNSUPPORTEDGDO, "0142 Unsupported GDO type %s%d", true},
    {"GIS_RS_ERR_UNSUPPORTEDFEATURE", &GIS_RS_ERR_UNSUPPORTEDFEATURE, "0145 Unsupported feature %s (%d)", true},
    {"GIS_RS_ERR_UNSUPPORTEDDIALECT", &GIS_RS_ERR_UNSUPPORTEDDIALECT, "0146 Unsupported dialect %s", true},
    {"GIS_RS_ERR_TOPOLOGY_CANTBEFIXED", &GIS_RS_ERR_TOPOLOGY_CANTBEFIXED, "0150 Shape can not be fixed", true},
    {"GIS_RS_ERR_TOPOLOGY_EMPTYAFTERFIX", &GIS_RS_ERR_TOPOLOGY_EMPTYAFTERFIX, "0151 Shape is empty after fix", true},
    {"GIS_RS_ERR_PIXELSTORE_WRONGSOURCE", &GIS_RS_ERR_PIXELSTORE_WRONGSOURCE, "0160 Source bitmap must be the same size as CellSize of the PixelStore", true},
    {"GIS_RS_ERR_ELLIPSOID_NOEXIST", &GIS_RS_ERR_ELLIPSOID_NOEXIST, "0200 Ellipsoid \"%s\" not found", true},
    {"GIS_RS_ERR_LATITUDE_INVALID", &GIS_RS_ERR_LATITUDE_INVALID, "0210 Latitude %s out of scope", true},
    {"GIS_RS_ERR_LONGITUDE_INVALID", &GIS_RS_ERR_LONGITUDE_INVALID, "0211 Longitude %s out of scope", true},
    {"GIS_RS_ERR_EASTING_INVALID", &GIS_RS_ERR_EASTING_INVALID, "0215 Easting %s out of scope", true},
    {"GIS_RS_ERR_NORTHING_INVALID", &GIS_RS_ERR_NORTHING_INVALID, "0216 Northing %s out of scope", true},
    {"GIS_RS_ERR_COORIDINATE_INVALID", &GIS_RS_ERR_COORIDINATE_INVALID, "0217 Coordinate \"%s\" invalid", true},
    {"GIS_RS_ERR_ORIGINLATITUDE_INVALID", &GIS_RS_ERR_ORIGINLATITUDE_INVALID, "0220 Origin latitide %s out of scope", true},
    {"GIS_RS_ERR_CENTRALMERIDIAN_INVALID", &GIS_RS_ERR_CENTRALMERIDIAN_INVALID, "0221 Central meridian %s out of scope", true},
    {"GIS_RS_ERR_STANDARDPARALELL_INVALID", &GIS_RS_ERR_STANDARDPARALELL_INVALID, "0222 Standard Paralell is out of scope", true},
    {"GIS_RS_ERR_LATITUDEPOINT12_INVALID", &GIS_RS_ERR_LATITUDEPOINT12_INVALID, "0223 Latitude of Point 1 & 2 to close", true},
    {"GIS_RS_ERR_ZONE_INVALID", &GIS_RS_ERR_ZONE_INVALID, "0225 Zone \"%s%d\" out of scope", true},
    {"GIS_RS_ERR_ZONE_OVERRIDEERROR", &GIS_RS_ERR_ZONE_OVERRIDEERROR, "0226 Zone \"%s%d\" override error", true},
    {"GIS_RS_ERR_COORDINATES_INVALID", &GIS_RS_ERR_COORDINATES_INVALID, "0230 Coordinates not valid for the current datum", true},
    {"GIS_RS_ERR_PRJ_NOTSOLVABELE", &GIS_RS_ERR_PRJ_NOTSOLVABELE, "0235 Projection is not solvable for current parameters", true},
    {"GIS_RS_ERR_PRJ_DISTORTED", &GIS_RS_ERR_PRJ_DISTORTED, "0236 Result will be distorted for current parameters", true},
    {"GIS_RS_ERR_LATITUDE_FIXED", &GIS_RS_ERR_LATITUDE_FIXED, "0240 Latitude out of scope - corrected.", true},
    {"GIS_RS_ERR_LONGITUDE_FIXED", &GIS_RS_ERR_LONGITUDE_FIXED, "0241 Longitude out of scope - corrected.", true},
    {"GIS_RS_ERR_NORTHING_FIXED", &GIS_RS_ERR_NORTHING_FIXED, "0242 Northing out of scope - corrected.", true},
    {"GIS_RS_ERR_EASTING_FIXED", &GIS_RS_ERR_EASTING_FIXED, "0243 Easting out of scope - corrected.", true},
    {"GIS_RS_ERR_ORIGINLATITUDE_FIXED", &GIS_RS_ERR_ORIGINLATITUDE_FIXED, "0244 Origin lattitude out of scope - corrected.", true},
    {"GIS_RS_ERR_CENTRALMERIDIAN_FIXED", &GIS_RS_ERR_CENTRALMERIDIAN_FIXED, "0245 Standard meridian out of scope - corrected.", true},
    {"GIS_RS_ERR_STANDARDPARALLEL_1_FIXED", &GIS_RS_ERR_STANDARDPARALLEL_1_FIXED, "0246 First standard parallel out of scope - corrected.", true},
    {"GIS_RS_ERR_STANDARDPARALLEL_2_FIXED", &GIS_RS_ERR_STANDARDPARALLEL_2_FIXED, "0247 Second standard parallel out of scope - corrected.", true},
    {"GIS_RS_ERR_SCALEFACTOR_FIXED", &GIS_RS_ERR_SCALEFACTOR_FIXED, "0248 Scale factor out of scope - corrected.", true},
    {"GIS_RS_GENERAL_ALLSUPPORTED", &GIS_RS_GENERAL_ALLSUPPORTED, "All Supported Files", true},
    {"GIS_RS_GENERAL_ALLPROJECT", &GIS_RS_GENERAL_ALLPROJECT, "All Project Files", true},
    {"GIS_RS_GENERAL_ALLVECTOR", &GIS_RS_GENERAL_ALLVECTOR, "All Vector Files", true},
    {"GIS_RS_GENERAL_ALLGRID", &GIS_RS_GENERAL_ALLGRID, "All Grid Files", true},
    {"GIS_RS_GENERAL_ALLPIXEL", &GIS_RS_GENERAL_ALLPIXEL, "All Pixel Files", true},
    {"GIS_RS_LEGEND_NONE", &GIS_RS_LEGEND_NONE, "None", true},
    {"GIS_RS_LEGEND_DLGVECTOR", &GIS_RS_LEGEND_DLGVECTOR, "Vector: %s", true},
    {"GIS_RS_LEGEND_DLGPIXEL", &GIS_RS_LEGEND_DLGPIXEL, "Raster: %s", true},
    {"GIS_RS_LEGEND_SEC_VISIBLE", &GIS_RS_LEGEND_SEC_VISIBLE, "Visible", true},
    {"GIS_RS_LEGEND_SEC_HIDDEN", &GIS_RS_LEGEND_SEC_HIDDEN, "Hidden", true},
    {"GIS_RS_LEGEND_SEC_SCALE", &GIS_RS_LEGEND_SEC_SCALE, "Scale", true},
    {"GIS_RS_LEGEND_SEC_QUERY", &GIS_RS_LEGEND_SEC_QUERY, "Query", true},
    {"GIS_RS_LEGEND_SEC_RENDERER", &GIS_RS_LEGEND_SEC_RENDERER, "Renderer", true},
    {"GIS_RS_LEGEND_PAG_LAYER", &GIS_RS_LEGEND_PAG_LAYER, "Layer", true},
    {"GIS_RS_LEGEND_PAG_SECTION", &GIS_RS_LEGEND_PAG_SECTION, "Section", true},
    {"GIS_RS_LEGEND_PAG_RENDERER", &GIS_RS_LEGEND_PAG_RENDERER, "Renderer", true},
    {"GIS_RS_LEGEND_PAG_LINE", &GIS_RS_LEGEND_PAG_LINE, "Line", true},
    {"GIS_RS_LEGEND_PAG_AREA", &GIS_RS_LEGEND_PAG_AREA, "Area", true},
    {"GIS_RS_LEGEND_PAG_MARKER", &GIS_RS_LEGEND_PAG_MARKER, "Marker", true},
    {"GIS_RS_LEGEND_PAG_LABEL", &GIS_RS_LEGEND_PAG_LABEL, "Label", true},
    {"GIS_RS_LEGEND_PAG_CHART", &GIS_RS_LEGEND_PAG_CHART, "Chart", true},
    {"GIS_RS_LEGEND_PAG_PIXEL", &GIS_RS_LEGEND_PAG_PIXEL, "Pixel", true},
    {"GIS_RS_LEGEND_PAG_GRID", &GIS_RS_LEGEND_PAG_GRID, "Grid", true},
    {"GIS_RS_LEGEND_TAB_PRAMS", &GIS_RS_LEGEND_TAB_PRAMS, "&Parameters", true},
    {"GIS_RS_LEGEND_TAB_INFO", &GIS_RS_LEGEND_TAB_INFO, "&Info", false},
    {"GIS_RS_LEGEND_TAB_FIRST", &GIS_RS_LEGEND_TAB_FIRST, "&First", true},
    {"GIS_RS_LEGEND_TAB_SECOND", &GIS_RS_LEGEND_TAB_SECOND, "Secon&d", true},
    {"GIS_RS_LEGEND_TAB_LINE", &GIS_RS_LEGEND_TAB_LINE, "Li&ne", true},
    {"GIS_RS_LEGEND_TAB_AREA", &GIS_RS_LEGEND_TAB_AREA, "&Area", true},
    {"GIS_RS_LEGEND_TAB_OUTLINE", &GIS_RS_LEGEND_TAB_OUTLINE, "&Outline", true},
    {"GIS_RS_LEGEND_TAB_MARKER", &GIS_RS_LEGEND_TAB_MARKER, "&Marker", true},
    {"GIS_RS_LEGEND_TAB_LABEL", &GIS_RS_LEGEND_TAB_LABEL, "La&bel", true},
    {"GIS_RS_LEGEND_TAB_POSITION", &GIS_RS_LEGEND_TAB_POSITION, "Positio&n", true},
    {"GIS_RS_LEGEND_TAB_SMART", &GIS_RS_LEGEND_TAB_SMART, "Smart si&ze", true},
    {"GIS_RS_LEGEND_TAB_CHART", &GIS_RS_LEGEND_TAB_CHART, "&Chart", true},
    {"GIS_RS_LEGEND_TAB_VALUES14", &GIS_RS_LEGEND_TAB_VALUES14, "&Values 1-4", true},
    {"GIS_RS_LEGEND_TAB_VALUES58", &GIS_RS_LEGEND_TAB_VALUES58, "V&alues 5-8", true},
    {"GIS_RS_LEGEND_PRM_VISIBLE", &GIS_RS_LEGEND_PRM_VISIBLE, "&Visible", true},
    {"GIS_RS_LEGEND_PRM_PATH", &GIS_RS_LEGEND_PRM_PATH, "&Path", true},
    {"GIS_RS_LEGEND_PRM_NAME", &GIS_RS_LEGEND_PRM_NAME, "&Name", true},
    {"GIS_RS_LEGEND_PRM_CAPTION", &GIS_RS_LEGEND_PRM_CAPTION, "&Caption", true},
    {"GIS_RS_LEGEND_PRM_PROJECTION", &GIS_RS_LEGEND_PRM_PROJECTION, "Projectio&n", true},
    {"GIS_RS_LEGEND_PRM_SELECT", &GIS_RS_LEGEND_PRM_SELECT, "Select", true},
    {"GIS_RS_LEGEND_PRM_CACHEDPAINT", &GIS_RS_LEGEND_PRM_CACHEDPAINT, "Cache&d Paint", true},
    {"GIS_RS_LEGEND_PRM_INCREMENTALPAINT", &GIS_RS_LEGEND_PRM_INCREMENTALPAINT, "Incre&mental Paint", true},
    {"GIS_RS_LEGEND_PRM_MINSCALE", &GIS_RS_LEGEND_PRM_MINSCALE, "&Minimum scale", true},
    {"GIS_RS_LEGEND_PRM_SCALE_CURRENT", &GIS_RS_LEGEND_PRM_SCALE_CURRENT, "&Current", true},
    {"GIS_RS_LEGEND_PRM_MAXSCALE", &GIS_RS_LEGEND_PRM_MAXSCALE, "Ma&ximum scale", true},
    {"GIS_RS_LEGEND_PRM_TRANSPARENCY", &GIS_RS_LEGEND_PRM_TRANSPARENCY, "&Transparency", true},
    {"GIS_RS_LEGEND_PRM_ADDITION", &GIS_RS_LEGEND_PRM_ADDITION, "&Addition", true},
    {"GIS_RS_LEGEND_PRM_INFO", &GIS_RS_LEGEND_PRM_INFO, "&File informations", true},
    {"GIS_RS_LEGEND_PRM_COMMENTS", &GIS_RS_LEGEND_PRM_COMMENTS, "&User comments", true},
    {"GIS_RS_LEGEND_PRM_FROMCODEPAGE", &GIS_RS_LEGEND_PRM_FROMCODEPAGE, "F&rom CodePage", false},
    {"GIS_RS_LEGEND_PRM_TOCODEPAGE", &GIS_RS_LEGEND_PRM_TOCODEPAGE, "&To CodePage", false},
    {"GIS_RS_LEGEND_PRM_RENDER", &GIS_RS_LEGEND_PRM_RENDER, "Render if match &query (must be logical)", true},
    {"GIS_RS_LEGEND_PRM_LEGEND", &GIS_RS_LEGEND_PRM_LEGEND, "&Legend", true},
    {"GIS_RS_LEGEND_PRM_ZONES", &GIS_RS_LEGEND_PRM_ZONES, "&Number of zones", true},
    {"GIS_RS_LEGEND_PRM_MINVAL", &GIS_RS_LEGEND_PRM_MINVAL, "&Minimum value", true},
    {"GIS_RS_LEGEND_PRM_MAXVAL", &GIS_RS_LEGEND_PRM_MAXVAL, "Ma&ximium value", true},
    {"GIS_RS_LEGEND_PRM_STARTCOLOR", &GIS_RS_LEGEND_PRM_STARTCOLOR, "Start &color", true},
    {"GIS_RS_LEGEND_PRM_ENDCOLOR", &GIS_RS_LEGEND_PRM_ENDCOLOR, "End c&olor", true},
    {"GIS_RS_LEGEND_PRM_DEFAULTCOLOR", &GIS_RS_LEGEND_PRM_DEFAULTCOLOR, "Default co&lor", true},
    {"GIS_RS_LEGEND_PRM_STARTSIZE", &GIS_RS_LEGEND_PRM_STARTSIZE, "Start &size", true},
    {"GIS_RS_LEGEND_PRM_ENDSIZE", &GIS_RS_LEGEND_PRM_ENDSIZE, "End s&ize", true},
    {"GIS_RS_LEGEND_PRM_DEFAULTSIZE", &GIS_RS_LEGEND_PRM_DEFAULTSIZE, "Default si&ze", true},
    {"GIS_RS_LEGEND_PRM_EXPRESSION", &GIS_RS_LEGEND_PRM_EXPRESSION, "Render &Expression (must be numeric)", true},
    {"GIS_RS_LEGEND_PRM_ROUND", &GIS_RS_LEGEND_PRM_ROUND, "&Round", true},
    {"GIS_RS_LEGEND_PRM_STYLE", &GIS_RS_LEGEND_PRM_STYLE, "S&tyle", true},
    {"GIS_RS_LEGEND_PRM_WIDTH", &GIS_RS_LEGEND_PRM_WIDTH, "&Width", true},
    {"GIS_RS_LEGEND_PRM_HEIGHT", &GIS_RS_LEGEND_PRM_HEIGHT, "&Height", true},
    {"GIS_RS_LEGEND_PRM_USERENDERER", &GIS_RS_LEGEND_PRM_USERENDERER, "Use renderer", true},
    {"GIS_RS_LEGEND_PRM_COLOR", &GIS_RS_LEGEND_PRM_COLOR, "&Color", true},
    {"GIS_RS_LEGEND_PRM_BITMAP", &GIS_RS_LEGEND_PRM_BITMAP, "&Bitmap", true},
    {"GIS_RS_LEGEND_PRM_PATTERN", &GIS_RS_LEGEND_PRM_PATTERN, "&Pattern", true},
    {"GIS_RS_LEGEND_PRM_SYMBOL", &GIS_RS_LEGEND_PRM_SYMBOL, "Symbo&l", true},
    {"GIS_RS_LEGEND_PRM_SYMBOLGAP", &GIS_RS_LEGEND_PRM_SYMBOLGAP, "Symbol &Gap", true},
    {"GIS_RS_LEGEND_PRM_SYMBOLROTATE", &GIS_RS_LEGEND_PRM_SYMBOLROTATE, "Symbol &Rotate", true},
    {"GIS_RS_LEGEND_PRM_SYMBOLSIZE", &GIS_RS_LEGEND_PRM_SYMBOLSIZE, "Symbol S&ize", true},
    {"GIS_RS_LEGEND_PRM_SIZE", &GIS_RS_LEGEND_PRM_SIZE, "&Size", true},
    {"GIS_RS_LEGEND_PRM_FIELD", &GIS_RS_LEGEND_PRM_FIELD, "Fi&eld", true},
    {"GIS_RS_LEGEND_PRM_VALUE", &GIS_RS_LEGEND_PRM_VALUE, "Val&ue", true},
    {"GIS_RS_LEGEND_PRM_FONT", &GIS_RS_LEGEND_PRM_FONT, "&Font", true},
    {"GIS_RS_LEGEND_PRM_POSITION", &GIS_RS_LEGEND_PRM_POSITION, "&Position", true},
    {"GIS_RS_LEGEND_PRM_FLOW", &GIS_RS_LEGEND_PRM_FLOW, "&Flow", true},
    {"GIS_RS_LEGEND_PRM_ALIGNMENT", &GIS_RS_LEGEND_PRM_ALIGNMENT, "&Alignment", true},
    {"GIS_RS_LEGEND_PRM_SINGLELINE", &GIS_RS_LEGEND_PRM_SINGLELINE, "&Single line", true},
    {"GIS_RS_LEGEND_PRM_LEFTJUSTIFY", &GIS_RS_LEGEND_PRM_LEFTJUSTIFY, "&Left justify", true},
    {"GIS_RS_LEGEND_PRM_CENTER", &GIS_RS_LEGEND_PRM_CENTER, "&Center", true},
    {"GIS_RS_LEGEND_PRM_RIGHTJUSTIFY", &GIS_RS_LEGEND_PRM_RIGHTJUSTIFY, "&Right justify", true},
    {"GIS_RS_LEGEND_PRM_FOLLOW", &GIS_RS_LEGEND_PRM_FOLLOW, "Follo&w", true},
    {"GIS_RS_LEGEND_PRM_AVOIDOVERLAP", &GIS_RS_LEGEND_PRM_AVOIDOVERLAP, "Avoi&d overlap", true},
    {"GIS_RS_LEGEND_PRM_AVOIDDUPLICATES", &GIS_RS_LEGEND_PRM_AVOIDDUPLICATES, "Avoid d&uplicates", true},
    {"GIS_RS_LEGEND_PRM_MINIMUM", &GIS_RS_LEGEND_PRM_MINIMUM, "&Minimum value", true},
    {"GIS_RS_LEGEND_PRM_MAXIMUM", &GIS_RS_LEGEND_PRM_MAXIMUM, "Ma&ximum value", true},
    {"GIS_RS_LEGEND_PRM_MIN", &GIS_RS_LEGEND_PRM_MIN, "&Min", true},
    {"GIS_RS_LEGEND_PRM_MAX", &GIS_RS_LEGEND_PRM_MAX, "Ma&x", true},
    {"GIS_RS_LEGEND_PRM_VALUES", &GIS_RS_LEGEND_PRM_VALUES, "Values", true},
    {"GIS_RS_LEGEND_PRM_LEGENDS", &GIS_RS_LEGEND_PRM_LEGENDS, "Legends", true},
    {"GIS_RS_LEGEND_PRM_RED", &GIS_RS_LEGEND_PRM_RED, "&Red", true},
    {"GIS_RS_LEGEND_PRM_GREEN", &GIS_RS_LEGEND_PRM_GREEN, "&Green", true},
    {"GIS_RS_LEGEND_PRM_BLUE", &GIS_RS_LEGEND_PRM_BLUE, "&Blue", true},
    {"GIS_RS_LEGEND_PRM_BRIGHTNESS", &GIS_RS_LEGEND_PRM_BRIGHTNESS, "Br&ightness", true},
    {"GIS_RS_LEGEND_PRM_CONTRAST", &GIS_RS_LEGEND_PRM_CONTRAST, "&Contrast", true},
    {"GIS_RS_LEGEND_PRM_INVERSION", &GIS_RS_LEGEND_PRM_INVERSION, "I&nversion", true},
    {"GIS_RS_LEGEND_PRM_GRAYSCALE", &GIS_RS_LEGEND_PRM_GRAYSCALE, "&Grayscale", true},
    {"GIS_RS_LEGEND_PRM_HISTOGRAM", &GIS_RS_LEGEND_PRM_HISTOGRAM, "&Histogram", true},
    {"GIS_RS_LEGEND_PRM_INCLUDEINLEGEND", &GIS_RS_LEGEND_PRM_INCLUDEINLEGEND, "&Include in legend", true},
    {"GIS_RS_LEGEND_DLGFONT", &GIS_RS_LEGEND_DLGFONT, "Font Symbol", true},
    {"GIS_RS_LEGEND_DLGFONT_LBLFONTS", &GIS_RS_LEGEND_DLGFONT_LBLFONTS, "&Fonts", true},
    {"GIS_RS_LEGEND_DLGFONT_LBLCHARS", &GIS_RS_LEGEND_DLGFONT_LBLCHARS, "&Characters", true},
    {"GIS_RS_LEGEND_DLGFONT_GRPSTYLES", &GIS_RS_LEGEND_DLGFONT_GRPSTYLES, "&Styles", true},
    {"GIS_RS_LEGEND_DLGFONT_CHKBOLD", &GIS_RS_LEGEND_DLGFONT_CHKBOLD, "&Bold", true},
    {"GIS_RS_LEGEND_DLGFONT_CHKITALIC", &GIS_RS_LEGEND_DLGFONT_CHKITALIC, "&Italic", true},
    {"GIS_RS_LEGEND_DLGFONT_CHKUNDELINE", &GIS_RS_LEGEND_DLGFONT_CHKUNDELINE, "&Undeline", true},
    {"GIS_RS_LEGEND_DLGFONT_STRIKEOUT", &GIS_RS_LEGEND_DLGFONT_STRIKEOUT, "Stri&kout", true},
    {"GIS_RS_LEGEND_DLGBITMAP", &GIS_RS_LEGEND_DLGBITMAP, "Select Bitmap", true},
    {"GIS_RS_LEGEND_DLGBITMAP_FILTER", &GIS_RS_LEGEND_DLGBITMAP_FILTER, "Windows Bitmap (*.BMP)|*.bmp", true},
    {"GIS_RS_LEGEND_DLGSYMBOL", &GIS_RS_LEGEND_DLGSYMBOL, "File Symbol", true},
    {"GIS_RS_LEGEND_DLGSYMBOL_FONT", &GIS_RS_LEGEND_DLGSYMBOL_FONT, "Fo&nt ...", true},
    {"GIS_RS_LEGEND_DLGSYMBOL_FILE", &GIS_RS_LEGEND_DLGSYMBOL_FILE, "&File ...", true},
    {"GIS_RS_LEGEND_DLGSYMBOL_FILTER", &GIS_RS_LEGEND_DLGSYMBOL_FILTER, "Computer Graphic Metafile (*.CGM)|*.cgm|Windows Bitmap (*.BMP)|*.bmp|Windows Metafile (*.WMF)|*.wmf", true},
    {"GIS_RS_LEGEND_WIZARD_RENDER", &GIS_RS_LEGEND_WIZARD_RENDER, "Rendering Wizard", true},
    {"GIS_RS_LEGEND_WIZARD_GRID", &GIS_RS_LEGEND_WIZARD_GRID, "Grid Wizard", true},
    {"GIS_RS_LEGEND_WIZARD_VALLIMIT", &GIS_RS_LEGEND_WIZARD_VALLIMIT, "First %d values", true},
    {"GIS_RS_LEGEND_WIZARD_RECLIMIT", &GIS_RS_LEGEND_WIZARD_RECLIMIT, "From %d records", true},
    {"GIS_RS_LEGEND_WIZARD_FORMULA", &GIS_RS_LEGEND_WIZARD_FORMULA, "&Formula (select field and/or add SQL like formula", true},
    {"GIS_RS_LEGEND_WIZARD_RDBMARKER", &GIS_RS_LEGEND_WIZARD_RDBMARKER, "&Marker", true},
    {"GIS_RS_LEGEND_WIZARD_RDBLINE", &GIS_RS_LEGEND_WIZARD_RDBLINE, "&Line", true},
    {"GIS_RS_LEGEND_WIZARD_RDBAREA", &GIS_RS_LEGEND_WIZARD_RDBAREA, "&Area", true},
    {"GIS_RS_LEGEND_WIZARD_RDBUNIQUE", &GIS_RS_LEGEND_WIZARD_RDBUNIQUE, "&Unique values", true},
    {"GIS_RS_LEGEND_WIZARD_RDBCONTINOUS", &GIS_RS_LEGEND_WIZARD_RDBCONTINOUS, "&Continous values", true},
    {"GIS_RS_LEGEND_WIZARD_LBLUNIQUE", &GIS_RS_LEGEND_WIZARD_LBLUNIQUE, "List of un&iques", true},
    {"GIS_RS_LEGEND_WIZARD_LBLMIN", &GIS_RS_LEGEND_WIZARD_LBLMIN, "&Minimal value", true},
    {"GIS_RS_LEGEND_WIZARD_LBLMAX", &GIS_RS_LEGEND_WIZARD_LBLMAX, "Ma&ximal value", true},
    {"GIS_RS_LEGEND_WIZARD_LBLSTEP", &GIS_RS_LEGEND_WIZARD_LBLSTEP, "&Level every", true},
    {"GIS_RS_LEGEND_WIZARD_LBLLEGSTEP", &GIS_RS_LEGEND_WIZARD_LBLLEGSTEP, "&Legend every", true},
    {"GIS_RS_LEGEND_WIZARD_CHKAVG", &GIS_RS_LEGEND_WIZARD_CHKAVG, "&Use &Average value", true},
    {"GIS_RS_LEGEND_WIZARD_CHKLOG", &GIS_RS_LEGEND_WIZARD_CHKLOG, "Use &Logarithmic scale", true},
    {"GIS_RS_LEGEND_WIZARD_GRPSHAPE", &GIS_RS_LEGEND_WIZARD_GRPSHAPE, "Features", true},
    {"GIS_RS_LEGEND_WIZARD_GRPVALUE", &GIS_RS_LEGEND_WIZARD_GRPVALUE, "Render by", true},
    {"GIS_RS_LEGEND_WIZARD_RBDSIZE", &GIS_RS_LEGEND_WIZARD_RBDSIZE, "&Size / Width", true},
    {"GIS_RS_LEGEND_WIZARD_RBDCOLOR", &GIS_RS_LEGEND_WIZARD_RBDCOLOR, "&Color", true},
    {"GIS_RS_LEGEND_WIZARD_OUTLINEWIDTH", &GIS_RS_LEGEND_WIZARD_OUTLINEWIDTH, "Outline &width", true},
    {"GIS_RS_LEGEND_WIZARD_OUTLINECOLOR", &GIS_RS_LEGEND_WIZARD_OUTLINECOLOR, "Outline colo&r", true},
    {"GIS_RS_LEGEND_WIZARD_OVERLIMIT", &GIS_RS_LEGEND_WIZARD_OVERLIMIT, "First %d values", true},
    {"GIS_RS_ATTRIBUTES_MNUADD", &GIS_RS_ATTRIBUTES_MNUADD, "&Add field ...", true},
    {"GIS_RS_ATTRIBUTES_MNUMODIFY", &GIS_RS_ATTRIBUTES_MNUMODIFY, "&Modify field ...", true},
    {"GIS_RS_ATTRIBUTES_MNUDELETE", &GIS_RS_ATTRIBUTES_MNUDELETE, "&Delete field ...", true},
    {"GIS_RS_ATTRIBUTES_DLG_LBLNAME", &GIS_RS_ATTRIBUTES_DLG_LBLNAME, "&Name", true},
    {"GIS_RS_ATTRIBUTES_DLG_LBLTYPE", &GIS_RS_ATTRIBUTES_DLG_LBLTYPE, "&Type", true},
    {"GIS_RS_ATTRIBUTES_DLG_CMBTYPE", &GIS_RS_ATTRIBUTES_DLG_CMBTYPE, "String\rNumber\rFloat\rBoolean\rDate\r", true},
    {"GIS_RS_ATTRIBUTES_DLG_LBLWIDTH", &GIS_RS_ATTRIBUTES_DLG_LBLWIDTH, "&Width", true},
    {"GIS_RS_ATTRIBUTES_DLG_LBLDECIMAL", &GIS_RS_ATTRIBUTES_DLG_LBLDECIMAL, "&Decimal", true},
    {"GIS_RS_ATTRIBUTES_DLG_NEWFIELD", &GIS_RS_ATTRIBUTES_DLG_NEWFIELD, "NewField", true},
    {"GIS_RS_ATTRIBUTES_DLG_ADD", &GIS_RS_ATTRIBUTES_DLG_ADD, "Add field", true},
    {"GIS_RS_ATTRIBUTES_DLG_MODIFY", &GIS_RS_ATTRIBUTES_DLG_MODIFY, "Modify field \"%s\"", true},
    {"GIS_RS_ATTRIBUTES_DLG_DELETE", &GIS_RS_ATTRIBUTES_DLG_DELETE, "Delete field \"%s\"", true},
    {"GIS_RS_PREVIEW_DLG", &GIS_RS_PREVIEW_DLG, "Print Preview", true},
    {"GIS_RS_PREVIEW_PRINT", &GIS_RS_PREVIEW_PRINT, "Print", true},
    {"GIS_RS_PREVIEW_SETUP", &GIS_RS_PREVIEW_SETUP, "Printer setup", true},
    {"GIS_RS_PREVIEW_NEXTPAGE", &GIS_RS_PREVIEW_NEXTPAGE, "Next Page", true},
    {"GIS_RS_PREVIEW_PREVPAGE", &GIS_RS_PREVIEW_PREVPAGE, "Previous page", true},
    {"GIS_RS_PREVIEW_HELP", &GIS_RS_PREVIEW_HELP, "Help", true},
    {"GIS_RS_GPS_TIME", &GIS_RS_GPS_TIME, "Time", true},
    {"GIS_RS_GPS_LONGITUDE", &GIS_RS_GPS_LONGITUDE, "Longitude", true},
    {"GIS_RS_GPS_LATITUDE", &GIS_RS_GPS_LATITUDE, "Latitude", true},
    {"GIS_RS_GPS_PRECISION", &GIS_RS_GPS_PRECISION, "Precision", true},
    {"GIS_RS_GPS_ALTITUDE", &GIS_RS_GPS_ALTITUDE, "Altitude", true},
    {"GIS_RS_GPS_SPEED", &GIS_RS_GPS_SPEED, "Speed", true},
    {"GIS_RS_GPS_COURSE", &GIS_RS_GPS_COURSE, "Course", true},
    {"GIS_RS_GPS_SATELLITES", &GIS_RS_GPS_SATELLITES, "Satellites", true},
    {"GIS_RS_GPS_UNDEFINED", &GIS_RS_GPS_UNDEFINED, "undefined", true},
    {"GIS_RS_EPSG_1024", &gEpsgTexts[0], "Afghanistan", true},
    {"GIS_RS_EPSG_1025", &gEpsgTexts[1], "Albania", true},
    {"GIS_RS_EPSG_1026", &gEpsgTexts[2], "Algeria", true},
    {"GIS_RS_EPSG_1027", &gEpsgTexts[3], "American Samoa", true},
    {"GIS_RS_EPSG_1030", &gEpsgTexts[4], "Anguilla", true},
    {"GIS_RS_EPSG_1031", &gEpsgTexts[5], "Antarctica", true},
    {"GIS_RS_EPSG_1033", &gEpsgTexts[6], "Argentina", true},
    {"GIS_RS_EPSG_1036", &gEpsgTexts[7], "Australia - onshore and EEZ", true},
    {"GIS_RS_EPSG_1037", &gEpsgTexts[8], "Austria", true},
    {"GIS_RS_EPSG_1038", &gEpsgTexts[9], "Azerbaijan", true},
    {"GIS_RS_EPSG_1040", &gEpsgTexts[10], "Bahrain", true},
    {"GIS_RS_EPSG_1041", &gEpsgTexts[11], "Bangladesh", true},
    {"GIS_RS_EPSG_1044", &gEpsgTexts[12], "Belgium", true},
    {"GIS_RS_EPSG_1047", &gEpsgTexts[13], "Bermuda", true},
    {"GIS_RS_EPSG_1049", &gEpsgTexts[14], "Bolivia", true},
    {"GIS_RS_EPSG_1051", &gEpsgTexts[15], "Botswana", true},
    {"GIS_RS_EPSG_1053", &gEpsgTexts[16], "Brazil", true},
    {"GIS_RS_EPSG_1057", &gEpsgTexts[17], "Burkina Faso", true},
    {"GIS_RS_EPSG_1058", &gEpsgTexts[18], "Burundi", true},
    {"GIS_RS_EPSG_1060", &gEpsgTexts[19], "Cameroon", true},
    {"GIS_RS_EPSG_1061", &gEpsgTexts[20], "Canada", true},
    {"GIS_RS_EPSG_1063", &gEpsgTexts[21], "Cayman Islands", true},
    {"GIS_RS_EPSG_1066", &gEpsgTexts[22], "Chile", true},
    {"GIS_RS_EPSG_1067", &gEpsgTexts[23], "China", true},
    {"GIS_RS_EPSG_1069", &gEpsgTexts[24], "Cocos (Keeling) Islands - onshore", true},
    {"GIS_RS_EPSG_1070", &gEpsgTexts[25], "Colombia", true},
    {"GIS_RS_EPSG_1072", &gEpsgTexts[26], "Congo", true},
    {"GIS_RS_EPSG_1076", &gEpsgTexts[27], "Croatia", true},
    {"GIS_RS_EPSG_1077", &gEpsgTexts[28], "Cuba", true},
    {"GIS_RS_EPSG_1078", &gEpsgTexts[29], "Cyprus", true},
    {"GIS_RS_EPSG_1079", &gEpsgTexts[30], "Czechia", true},
    {"GIS_RS_EPSG_1080", &gEpsgTexts[31], "Denmark", true},
    {"GIS_RS_EPSG_1081", &gEpsgTexts[32], "Djibouti", true},
    {"GIS_RS_EPSG_1082", &gEpsgTexts[33], "Dominica", true},
    {"GIS_RS_EPSG_1085", &gEpsgTexts[34], "Ecuador", true},
    {"GIS_RS_EPSG_1086", &gEpsgTexts[35], "Egypt", true},
    {"GIS_RS_EPSG_1089", &gEpsgTexts[36], "Eritrea", true},
    {"GIS_RS_EPSG_1090", &gEpsgTexts[37], "Estonia", true},
    {"GIS_RS_EPSG_1091", &gEpsgTexts[38], "Ethiopia", true},
    {"GIS_RS_EPSG_1094", &gEpsgTexts[39], "Fiji - onshore", true},
    {"GIS_RS_EPSG_1095", &gEpsgTexts[40], "Finland", true},
    {"GIS_RS_EPSG_1096", &gEpsgTexts[41], "France", true},
    {"GIS_RS_EPSG_1100", &gEpsgTexts[42], "Gabon", true},
    {"GIS_RS_EPSG_1104", &gEpsgTexts[43], "Ghana", true},
    {"GIS_RS_EPSG_1105", &gEpsgTexts[44], "Gibraltar", true},
    {"GIS_RS_EPSG_1106", &gEpsgTexts[45], "Greece", true},
    {"GIS_RS_EPSG_1107", &gEpsgTexts[46], "Greenland", true},
    {"GIS_RS_EPSG_1108", &gEpsgTexts[47], "Grenada", true},
    {"GIS_RS_EPSG_1110", &gEpsgTexts[48], "Guam", true},
    {"GIS_RS_EPSG_1112", &gEpsgTexts[49], "Guinea", true},
    {"GIS_RS_EPSG_1113", &gEpsgTexts[50], "Guinea-Bissau", true},
    {"GIS_RS_EPSG_1114", &gEpsgTexts[51], "Guyana", true},
    {"GIS_RS_EPSG_1118", &gEpsgTexts[52], "China - Hong Kong", true},
    {"GIS_RS_EPSG_1119", &gEpsgTexts[53], "Hungary", true},
    {"GIS_RS_EPSG_1120", &gEpsgTexts[54], "Iceland", true},
    {"GIS_RS_EPSG_1122", &gEpsgTexts[55], "Indonesia", true},
    {"GIS_RS_EPSG_1123", &gEpsgTexts[56], "Iran", true},
    {"GIS_RS_EPSG_1128", &gEpsgTexts[57], "Jamaica", true},
    {"GIS_RS_EPSG_1129", &gEpsgTexts[58], "Japan", true},
    {"GIS_RS_EPSG_1131", &gEpsgTexts[59], "Kazakhstan", true},
    {"GIS_RS_EPSG_1132", &gEpsgTexts[60], "Kenya", true},
    {"GIS_RS_EPSG_1135", &gEpsgTexts[61], "Korea, Republic of (South Korea)", true},
    {"GIS_RS_EPSG_1136", &gEpsgTexts[62], "Kuwait", true},
    {"GIS_RS_EPSG_1139", &gEpsgTexts[63], "Latvia", true},
    {"GIS_RS_EPSG_1141", &gEpsgTexts[64], "Lesotho", true},
    {"GIS_RS_EPSG_1142", &gEpsgTexts[65], "Liberia", true},
    {"GIS_RS_EPSG_1145", &gEpsgTexts[66], "Lithuania", true},
    {"GIS_RS_EPSG_1146", &gEpsgTexts[67], "Luxembourg", true},
    {"GIS_RS_EPSG_1149", &gEpsgTexts[68], "Madagascar - onshore and nearshore", true},
    {"GIS_RS_EPSG_1150", &gEpsgTexts[69], "Malawi", true},
    {"GIS_RS_EPSG_1152", &gEpsgTexts[70], "Maldives", true},
    {"GIS_RS_EPSG_1153", &gEpsgTexts[71], "Mali", true},
    {"GIS_RS_EPSG_1154", &gEpsgTexts[72], "Malta", true},
    {"GIS_RS_EPSG_1160", &gEpsgTexts[73], "Mexico", true},
    {"GIS_RS_EPSG_1165", &gEpsgTexts[74], "Montserrat", true},
    {"GIS_RS_EPSG_1166", &gEpsgTexts[75], "Morocco", true},
    {"GIS_RS_EPSG_1167", &gEpsgTexts[76], "Mozambique", true},
    {"GIS_RS_EPSG_1169", &gEpsgTexts[77], "Namibia", true},
    {"GIS_RS_EPSG_1172", &gEpsgTexts[78], "Netherlands", true},
    {"GIS_RS_EPSG_1175", &gEpsgTexts[79], "New Zealand", true},
    {"GIS_RS_EPSG_1178", &gEpsgTexts[80], "Nigeria", true},
    {"GIS_RS_EPSG_1183", &gEpsgTexts[81], "Oman", true},
    {"GIS_RS_EPSG_1184", &gEpsgTexts[82], "Pakistan", true},
    {"GIS_RS_EPSG_1188", &gEpsgTexts[83], "Paraguay", true},
    {"GIS_RS_EPSG_1189", &gEpsgTexts[84], "Peru", true},
    {"GIS_RS_EPSG_1191", &gEpsgTexts[85], "Pitcairn", true},
    {"GIS_RS_EPSG_1192", &gEpsgTexts[86], "Poland", true},
    {"GIS_RS_EPSG_1193", &gEpsgTexts[87], "Portugal", true},
    {"GIS_RS_EPSG_1195", &gEpsgTexts[88], "Qatar", true},
    {"GIS_RS_EPSG_1197", &gEpsgTexts[89], "Romania", true},
    {"GIS_RS_EPSG_1198", &gEpsgTexts[90], "Russia", true},
    {"GIS_RS_EPSG_1200", &gEpsgTexts[91], "St Kitts and Nevis", true},
    {"GIS_RS_EPSG_1201", &gEpsgTexts[92], "St Lucia", true},
    {"GIS_RS_EPSG_1202", &gEpsgTexts[93], "St Vincent and the Grenadines", true},
    {"GIS_RS_EPSG_1206", &gEpsgTexts[94], "Saudi Arabia", true},
    {"GIS_RS_EPSG_1207", &gEpsgTexts[95], "Senegal", true},
    {"GIS_RS_EPSG_1209", &gEpsgTexts[96], "Sierra Leone", true},
    {"GIS_RS_EPSG_1210", &gEpsgTexts[97], "Singapore", true},
    {"GIS_RS_EPSG_1211", &gEpsgTexts[98], "Slovakia", true},
    {"GIS_RS_EPSG_1212", &gEpsgTexts[99], "Slovenia", true},
    {"GIS_RS_EPSG_1214", &gEpsgTexts[100], "Somalia", true},
    {"GIS_RS_EPSG_1215", &gEpsgTexts[101], "South Africa", true},
    {"GIS_RS_EPSG_1218", &gEpsgTexts[102], "Sri Lanka", true},
    {"GIS_RS_EPSG_1219", &gEpsgTexts[103], "St Helena, Ascension and Tristan da Cunha", true},
    {"GIS_RS_EPSG_1221", &gEpsgTexts[104], "Sudan", true},
    {"GIS_RS_EPSG_1222", &gEpsgTexts[105], "Suriname", true},
    {"GIS_RS_EPSG_1224", &gEpsgTexts[106], "Eswatini", true},
    {"GIS_RS_EPSG_1225", &gEpsgTexts[107], "Sweden", true},
    {"GIS_RS_EPSG_1226", &gEpsgTexts[108], "Switzerland", true},
    {"GIS_RS_EPSG_1227", &gEpsgTexts[109], "Syria", true},
    {"GIS_RS_EPSG_1228", &gEpsgTexts[110], "Taiwan", true},
    {"GIS_RS_EPSG_1230", &gEpsgTexts[111], "Tanzania", true},
    {"GIS_RS_EPSG_1231", &gEpsgTexts[112], "Thailand", true},
    {"GIS_RS_EPSG_1235", &gEpsgTexts[113], "Trinidad and Tobago", true},
    {"GIS_RS_EPSG_1236", &gEpsgTexts[114], "Tunisia", true},
    {"GIS_RS_EPSG_1237", &gEpsgTexts[115], "Turkey", true},
    {"GIS_RS_EPSG_1243", &gEpsgTexts[116], "UAE", true},
    {"GIS_RS_EPSG_1247", &gEpsgTexts[117], "Uruguay", true},
    {"GIS_RS_EPSG_1251", &gEpsgTexts[118], "Venezuela", true},
    {"GIS_RS_EPSG_1252", &gEpsgTexts[119], "Vietnam", true},
    {"GIS_RS_EPSG_1257", &gEpsgTexts[120], "Yemen", true},
    {"GIS_RS_EPSG_1259", &gEpsgTexts[121], "Congo DR (Zaire)", true},
    {"GIS_RS_EPSG_1260", &gEpsgTexts[122], "Zambia", true},
    {"GIS_RS_EPSG_1261", &gEpsgTexts[123], "Zimbabwe", true},
    {"GIS_RS_EPSG_1262", &gEpsgTexts[124], "World", true},
    {"GIS_RS_EPSG_1264", &gEpsgTexts[125], "UK - Great Britain onshore and nearshore; Isle of Man", true},
    {"GIS_RS_EPSG_1271", &gEpsgTexts[126], "Africa - Eritrea, Ethiopia, South Sudan and Sudan", true},
    {"GIS_RS_EPSG_1273", &gEpsgTexts[127], "Antigua - onshore", true},
    {"GIS_RS_EPSG_1275", &gEpsgTexts[128], "Netherlands - onshore", true},
    {"GIS_RS_EPSG_1282", &gEpsgTexts[129], "Australia - Tasmania", true},
    {"GIS_RS_EPSG_1286", &gEpsgTexts[130], "Europe - Liechtenstein and Switzerland", true},
    {"GIS_RS_EPSG_1287", &gEpsgTexts[131], "Indonesia - Banga & Belitung Islands", true},
    {"GIS_RS_EPSG_1301", &gEpsgTexts[132], "Portugal - Azores C - onshore", true},
    {"GIS_RS_EPSG_1305", &gEpsgTexts[133], "Europe - Ireland (Republic and Ulster) - onshore", true},
    {"GIS_RS_EPSG_1309", &gEpsgTexts[134], "Asia - Malaysia (west) and Singapore", true},
    {"GIS_RS_EPSG_1312", &gEpsgTexts[135], "Venezuela - Lake Maracaibo", true},
    {"GIS_RS_EPSG_1314", &gEpsgTexts[136], "Portugal - Madeira archipelago onshore", true},
    {"GIS_RS_EPSG_1316", &gEpsgTexts[137], "Indonesia - Sulawesi SW", true},
    {"GIS_RS_EPSG_1317", &gEpsgTexts[138], "Angola - Cabinda offshore", true},
    {"GIS_RS_EPSG_1322", &gEpsgTexts[139], "Trinidad and Tobago - Tobago - onshore", true},
    {"GIS_RS_EPSG_1323", &gEpsgTexts[140], "USA - CONUS - onshore", true},
    {"GIS_RS_EPSG_1325", &gEpsgTexts[141], "North America - Canada and USA (CONUS, Alaska mainland)", true},
    {"GIS_RS_EPSG_1328", &gEpsgTexts[142], "Indonesia - Kalimantan - Mahakam delta", true},
    {"GIS_RS_EPSG_1331", &gEpsgTexts[143], "USA - Alaska - St. George Island", true},
    {"GIS_RS_EPSG_1332", &gEpsgTexts[144], "USA - Alaska - St. Lawrence Island", true},
    {"GIS_RS_EPSG_1333", &gEpsgTexts[145], "USA - Alaska - St. Paul Island", true},
    {"GIS_RS_EPSG_1334", &gEpsgTexts[146], "USA - Hawaii - onshore", true},
    {"GIS_RS_EPSG_1335", &gEpsgTexts[147], "Caribbean - Puerto Rico and Virgin Islands - onshore", true},
    {"GIS_RS_EPSG_1336", &gEpsgTexts[148], "Canada - CSRS98", true},
    {"GIS_RS_EPSG_1338", &gEpsgTexts[149], "Iran - Taheri refinery", true},
    {"GIS_RS_EPSG_1339", &gEpsgTexts[150], "Trinidad and Tobago - Trinidad", true},
    {"GIS_RS_EPSG_1340", &gEpsgTexts[151], "Yemen - South Yemen - mainland", true},
    {"GIS_RS_EPSG_1341", &gEpsgTexts[152], "South America by country", true},
    {"GIS_RS_EPSG_1343", &gEpsgTexts[153], "Germany - East Germany all states", true},
    {"GIS_RS_EPSG_1344", &gEpsgTexts[154], "Portugal - Azores W - onshore", true},
    {"GIS_RS_EPSG_1345", &gEpsgTexts[155], "Portugal - Azores E - onshore", true},
    {"GIS_RS_EPSG_1346", &gEpsgTexts[156], "Qatar - onshore", true},
    {"GIS_RS_EPSG_1352", &gEpsgTexts[157], "Norway - onshore", true},
    {"GIS_RS_EPSG_1355", &gEpsgTexts[158], "Indonesia - Sumatra", true},
    {"GIS_RS_EPSG_1360", &gEpsgTexts[159], "Indonesia - Kalimantan E", true},
    {"GIS_RS_EPSG_1362", &gEpsgTexts[160], "Asia - Brunei and East Malaysia", true},
    {"GIS_RS_EPSG_1365", &gEpsgTexts[161], "Algeria - north of 32°N", true},
    {"GIS_RS_EPSG_1367", &gEpsgTexts[162], "Canada - Ontario", true},
    {"GIS_RS_EPSG_1368", &gEpsgTexts[163], "Canada - Quebec", true},
    {"GIS_RS_EPSG_1372", &gEpsgTexts[164], "USA - Alabama", true},
    {"GIS_RS_EPSG_1373", &gEpsgTexts[165], "USA - Arizona", true},
    {"GIS_RS_EPSG_1374", &gEpsgTexts[166], "USA - Arkansas", true},
    {"GIS_RS_EPSG_1376", &gEpsgTexts[167], "USA - Colorado", true},
    {"GIS_RS_EPSG_1379", &gEpsgTexts[168], "USA - Florida", true},
    {"GIS_RS_EPSG_1380", &gEpsgTexts[169], "USA - Georgia", true},
    {"GIS_RS_EPSG_1382", &gEpsgTexts[170], "USA - Illinois", true},
    {"GIS_RS_EPSG_1383", &gEpsgTexts[171], "USA - Indiana", true},
    {"GIS_RS_EPSG_1384", &gEpsgTexts[172], "USA - Iowa", true},
    {"GIS_RS_EPSG_1385", &gEpsgTexts[173], "USA - Kansas", true},
    {"GIS_RS_EPSG_1386", &gEpsgTexts[174], "USA - Kentucky", true},
    {"GIS_RS_EPSG_1387", &gEpsgTexts[175], "USA - Louisiana", true},
    {"GIS_RS_EPSG_1388", &gEpsgTexts[176], "USA - Maine", true},
    {"GIS_RS_EPSG_1391", &gEpsgTexts[177], "USA - Michigan", true},
    {"GIS_RS_EPSG_1392", &gEpsgTexts[178], "USA - Minnesota", true},
    {"GIS_RS_EPSG_1393", &gEpsgTexts[179], "USA - Mississippi", true},
    {"GIS_RS_EPSG_1394", &gEpsgTexts[180], "USA - Missouri", true},
    {"GIS_RS_EPSG_1396", &gEpsgTexts[181], "USA - Nebraska", true},
    {"GIS_RS_EPSG_1397", &gEpsgTexts[182], "USA - Nevada", true},
    {"GIS_RS_EPSG_1399", &gEpsgTexts[183], "USA - New Jersey", true},
    {"GIS_RS_EPSG_1400", &gEpsgTexts[184], "USA - New Mexico", true},
    {"GIS_RS_EPSG_1401", &gEpsgTexts[185], "USA - New York", true},
    {"GIS_RS_EPSG_1403", &gEpsgTexts[186], "USA - North Dakota", true},
    {"GIS_RS_EPSG_1404", &gEpsgTexts[187], "USA - Ohio", true},
    {"GIS_RS_EPSG_1405", &gEpsgTexts[188], "USA - Oklahoma", true},
    {"GIS_RS_EPSG_1410", &gEpsgTexts[189], "USA - South Dakota", true},
    {"GIS_RS_EPSG_1411", &gEpsgTexts[190], "USA - Tennessee", true},
    {"GIS_RS_EPSG_1413", &gEpsgTexts[191], "USA - Utah", true},
    {"GIS_RS_EPSG_1415", &gEpsgTexts[192], "USA - Virginia", true},
    {"GIS_RS_EPSG_1417", &gEpsgTexts[193], "USA - West Virginia", true},
    {"GIS_RS_EPSG_1418", &gEpsgTexts[194], "USA - Wisconsin", true},
    {"GIS_RS_EPSG_1419", &gEpsgTexts[195], "USA - Wyoming", true},
    {"GIS_RS_EPSG_1447", &gEpsgTexts[196], "Canada - New Brunswick", true},
    {"GIS_RS_EPSG_1489", &gEpsgTexts[197], "Tunisia - offshore", true},
    {"GIS_RS_EPSG_1494", &gEpsgTexts[198], "Vietnam - onshore Vung Tau area", true},
    {"GIS_RS_EPSG_1533", &gEpsgTexts[199], "Canada - Prince Edward Island", true},
    {"GIS_RS_EPSG_1546", &gEpsgTexts[200], "USA - Hawaii - island of Hawaii - onshore", true},
    {"GIS_RS_EPSG_1547", &gEpsgTexts[201], "USA - Hawaii - Maui; Kahoolawe; Lanai; Molokai - onshore", true},
    {"GIS_RS_EPSG_1548", &gEpsgTexts[202], "USA - Hawaii - Oahu - onshore", true},
    {"GIS_RS_EPSG_1549", &gEpsgTexts[203], "USA - Hawaii - Kauai - onshore", true},
    {"GIS_RS_EPSG_1550", &gEpsgTexts[204], "USA - Hawaii - Niihau - onshore", true},
    {"GIS_RS_EPSG_1623", &gEpsgTexts[205], "Asia - Middle East - Lebanon and Syria onshore", true},
    {"GIS_RS_EPSG_1717", &gEpsgTexts[206], "Nigeria - offshore deep water", true},
    {"GIS_RS_EPSG_1754", &gEpsgTexts[207], "Brazil - Amazon cone shelf", true},
    {"GIS_RS_EPSG_2157", &gEpsgTexts[208], "USA - Alaska - Aleutian Islands", true},
    {"GIS_RS_EPSG_2282", &gEpsgTexts[209], "Cote d'Ivoire (Ivory Coast) - Abidjan area", true},
    {"GIS_RS_EPSG_2283", &gEpsgTexts[210], "Australia - Australian Capital Territory", true},
    {"GIS_RS_EPSG_2284", &gEpsgTexts[211], "Australia - Northern Territory", true},
    {"GIS_RS_EPSG_2286", &gEpsgTexts[212], "Australia - New South Wales and Victoria", true},
    {"GIS_RS_EPSG_2288", &gEpsgTexts[213], "American Samoa - Tutuila island", true},
    {"GIS_RS_EPSG_2289", &gEpsgTexts[214], "American Samoa - Ofu, Olesega and Ta'u islands", true},
    {"GIS_RS_EPSG_2297", &gEpsgTexts[215], "USA - California - north of 36.5°N", true},
    {"GIS_RS_EPSG_2298", &gEpsgTexts[216], "USA - California - south of 36.5°N", true},
    {"GIS_RS_EPSG_2307", &gEpsgTexts[217], "Brazil - Campos; Espirito Santo and Santos basins", true},
    {"GIS_RS_EPSG_2308", &gEpsgTexts[218], "Brazil - Tucano basin north", true},
    {"GIS_RS_EPSG_2309", &gEpsgTexts[219], "Brazil - Tucano basin central", true},
    {"GIS_RS_EPSG_2310", &gEpsgTexts[220], "Brazil - Tucano basin south", true},
    {"GIS_RS_EPSG_2311", &gEpsgTexts[221], "Africa - Kenya and Tanzania", true},
    {"GIS_RS_EPSG_2312", &gEpsgTexts[222], "Africa - Botswana, Eswatini, Lesotho, Malawi, Zambia, Zimbabwe", true},
    {"GIS_RS_EPSG_2313", &gEpsgTexts[223], "Canada - Nova Scotia", true},
    {"GIS_RS_EPSG_2315", &gEpsgTexts[224], "Colombia - Cusiana", true},
    {"GIS_RS_EPSG_2316", &gEpsgTexts[225], "Angola - offshore block 5", true},
    {"GIS_RS_EPSG_2317", &gEpsgTexts[226], "Angola - offshore block 2", true},
    {"GIS_RS_EPSG_2318", &gEpsgTexts[227], "Angola - offshore block 3", true},
    {"GIS_RS_EPSG_2319", &gEpsgTexts[228], "Angola - offshore block 7", true},
    {"GIS_RS_EPSG_2320", &gEpsgTexts[229], "Angola - offshore blocks 7 8 24 + WGC spec", true},
    {"GIS_RS_EPSG_2321", &gEpsgTexts[230], "Angola - offshore blocks 1 and 16", true},
    {"GIS_RS_EPSG_2322", &gEpsgTexts[231], "Angola - offshore blocks 3 7 15 and 17", true},
    {"GIS_RS_EPSG_2323", &gEpsgTexts[232], "Angola - offshore blocks 1 16 and 18", true},
    {"GIS_RS_EPSG_2324", &gEpsgTexts[233], "Angola - offshore blocks 2 3 17-18 and 31-33", true},
    {"GIS_RS_EPSG_2325", &gEpsgTexts[234], "Argentina - Neuquen province Auca Mahuida area", true},
    {"GIS_RS_EPSG_2326", &gEpsgTexts[235], "Germany - West Germany all states", true},
    {"GIS_RS_EPSG_2327", &gEpsgTexts[236], "Syria - Al Whaleed area", true},
    {"GIS_RS_EPSG_2328", &gEpsgTexts[237], "Syria - Shaddadeh area", true},
    {"GIS_RS_EPSG_2330", &gEpsgTexts[238], "Europe - North Sea", true},
    {"GIS_RS_EPSG_2333", &gEpsgTexts[239], "Norway - offshore 62°N to 65°N and west of 5°E", true},
    {"GIS_RS_EPSG_2334", &gEpsgTexts[240], "Norway - North Sea - offshore south of 62°N", true},
    {"GIS_RS_EPSG_2335", &gEpsgTexts[241], "Spain - Balearic Islands", true},
    {"GIS_RS_EPSG_2336", &gEpsgTexts[242], "Spain - mainland except northwest", true},
    {"GIS_RS_EPSG_2337", &gEpsgTexts[243], "Spain - mainland northwest", true},
    {"GIS_RS_EPSG_2338", &gEpsgTexts[244], "Europe - Portugal and Spain", true},
    {"GIS_RS_EPSG_2339", &gEpsgTexts[245], "Italy - Sardinia onshore", true},
    {"GIS_RS_EPSG_2340", &gEpsgTexts[246], "Italy - Sicily onshore", true},
    {"GIS_RS_EPSG_2341", &gEpsgTexts[247], "Egypt - Gulf of Suez", true},
    {"GIS_RS_EPSG_2342", &gEpsgTexts[248], "Europe - common offshore", true},
    {"GIS_RS_EPSG_2343", &gEpsgTexts[249], "Europe - British Isles and Channel Islands onshore", true},
    {"GIS_RS_EPSG_2344", &gEpsgTexts[250], "Europe - Finland and Norway - onshore", true},
    {"GIS_RS_EPSG_2345", &gEpsgTexts[251], "Asia - Middle East - Iraq; Israel; Jordan; Lebanon; Kuwait; Saudi Arabia; Syria", true},
    {"GIS_RS_EPSG_2346", &gEpsgTexts[252], "World - WGS72 BE to WGS 84 - by country", true},
    {"GIS_RS_EPSG_2347", &gEpsgTexts[253], "Algeria - north of 31.5°N", true},
    {"GIS_RS_EPSG_2348", &gEpsgTexts[254], "Brunei - offshore", true},
    {"GIS_RS_EPSG_2349", &gEpsgTexts[255], "Brunei - onshore", true},
    {"GIS_RS_EPSG_2350", &gEpsgTexts[256], "Mozambique - A", true},
    {"GIS_RS_EPSG_2351", &gEpsgTexts[257], "Mozambique - B", true},
    {"GIS_RS_EPSG_2352", &gEpsgTexts[258], "Mozambique - C", true},
    {"GIS_RS_EPSG_2353", &gEpsgTexts[259], "Mozambique - D", true},
    {"GIS_RS_EPSG_2354", &gEpsgTexts[260], "Indonesia - Kalimantan", true},
    {"GIS_RS_EPSG_2355", &gEpsgTexts[261], "Falkland Islands - East Falkland Island", true},
    {"GIS_RS_EPSG_2356", &gEpsgTexts[262], "Ecuador - Galapagos onshore", true},
    {"GIS_RS_EPSG_2357", &gEpsgTexts[263], "Argentina - Tierra del Fuego onshore", true},
    {"GIS_RS_EPSG_2358", &gEpsgTexts[264], "Thailand - Bongkot field", true},
    {"GIS_RS_EPSG_2359", &gEpsgTexts[265], "Vietnam - 14°N to 18°N onshore", true},
    {"GIS_RS_EPSG_2360", &gEpsgTexts[266], "Vietnam - Con Son Island", true},
    {"GIS_RS_EPSG_2361", &gEpsgTexts[267], "Myanmar (Burma) - Moattama area", true},
    {"GIS_RS_EPSG_2362", &gEpsgTexts[268], "Iran - Kangan district", true},
    {"GIS_RS_EPSG_2363", &gEpsgTexts[269], "Venezuela - east", true},
    {"GIS_RS_EPSG_2364", &gEpsgTexts[270], "Philippines - onshore excluding Mindanao", true},
    {"GIS_RS_EPSG_2365", &gEpsgTexts[271], "Philippines - Mindanao onshore", true},
    {"GIS_RS_EPSG_2369", &gEpsgTexts[272], "Seychelles - Mahe Island", true},
    {"GIS_RS_EPSG_2370", &gEpsgTexts[273], "Europe - former Yugoslavia onshore", true},
    {"GIS_RS_EPSG_2371", &gEpsgTexts[274], "Nigeria - south", false},
    {"GIS_RS_EPSG_2372", &gEpsgTexts[275], "Italy - mainland", true},
    {"GIS_RS_EPSG_2375", &gEpsgTexts[276], "Canada - Saskatchewan", true},
    {"GIS_RS_EPSG_2376", &gEpsgTexts[277], "Canada - Alberta", true},
    {"GIS_RS_EPSG_2377", &gEpsgTexts[278], "USA - Delaware and Maryland", true},
    {"GIS_RS_EPSG_2378", &gEpsgTexts[279], "USA - New England - south (CT, MA, NH, RI, VT)", true},
    {"GIS_RS_EPSG_2379", &gEpsgTexts[280], "USA - Texas east of 100°W", true},
    {"GIS_RS_EPSG_2380", &gEpsgTexts[281], "USA - Texas west of 100°W", true},
    {"GIS_RS_EPSG_2381", &gEpsgTexts[282], "USA - Oregon and Washington", true},
    {"GIS_RS_EPSG_2382", &gEpsgTexts[283], "USA - Idaho and Montana - east of 113°W", true},
    {"GIS_RS_EPSG_2383", &gEpsgTexts[284], "USA - Idaho and Montana - west of 113°W", true},
    {"GIS_RS_EPSG_2384", &gEpsgTexts[285], "Canada - Alberta and British Columbia", true},
    {"GIS_RS_EPSG_2385", &gEpsgTexts[286], "Panama - Canal Zone", true},
    {"GIS_RS_EPSG_2386", &gEpsgTexts[287], "Greenland - Hayes Peninsula", true},
    {"GIS_RS_EPSG_2387", &gEpsgTexts[288], "USA - Alaska - Aleutian Islands east of 180°E", true},
    {"GIS_RS_EPSG_2388", &gEpsgTexts[289], "USA - Alaska - Aleutian Islands west of 180°W", true},
    {"GIS_RS_EPSG_2389", &gEpsgTexts[290], "USA - CONUS east of Mississippi River - onshore", true},
    {"GIS_RS_EPSG_2390", &gEpsgTexts[291], "USA - CONUS west of Mississippi River - onshore", true},
    {"GIS_RS_EPSG_2391", &gEpsgTexts[292], "Oman - Masirah Island", true},
    {"GIS_RS_EPSG_2392", &gEpsgTexts[293], "UAE - Abu al Bu Khoosh", true},
    {"GIS_RS_EPSG_2394", &gEpsgTexts[294], "UK - Great Britain and UKCS", true},
    {"GIS_RS_EPSG_2395", &gEpsgTexts[295], "UK - England", true},
    {"GIS_RS_EPSG_2396", &gEpsgTexts[296], "UK - England and Wales, Isle of Man", true},
    {"GIS_RS_EPSG_2397", &gEpsgTexts[297], "UK - Scotland", true},
    {"GIS_RS_EPSG_2398", &gEpsgTexts[298], "UK - Wales", true},
    {"GIS_RS_EPSG_2399", &gEpsgTexts[299], "South America - Bolivia; Chile; Ecuador; Guyana; Peru; Venezuela", true},
    {"GIS_RS_EPSG_2400", &gEpsgTexts[300], "Bolivia - Madidi", true},
    {"GIS_RS_EPSG_2401", &gEpsgTexts[301], "Bolivia - Block 20", true},
    {"GIS_RS_EPSG_2402", &gEpsgTexts[302], "Chile - onshore north of 21°30'S", true},
    {"GIS_RS_EPSG_2403", &gEpsgTexts[303], "Chile - onshore 39°S to 43°30'S", true},
    {"GIS_RS_EPSG_2404", &gEpsgTexts[304], "Oman - block 4", true},
    {"GIS_RS_EPSG_2405", &gEpsgTexts[305], "Kazakhstan - Caspian Sea", true},
    {"GIS_RS_EPSG_2406", &gEpsgTexts[306], "Qatar - offshore", true},
    {"GIS_RS_EPSG_2407", &gEpsgTexts[307], "Greenland - south of 72°N", true},
    {"GIS_RS_EPSG_2408", &gEpsgTexts[308], "Japan - Okinawa", true},
    {"GIS_RS_EPSG_2409", &gEpsgTexts[309], "Asia - Japan and South Korea", true},
    {"GIS_RS_EPSG_2410", &gEpsgTexts[310], "Canada - NWT; Nunavut; Saskatchewan", true},
    {"GIS_RS_EPSG_2411", &gEpsgTexts[311], "Asia - India mainland and Nepal", true},
    {"GIS_RS_EPSG_2412", &gEpsgTexts[312], "USA - Alaska mainland", true},
    {"GIS_RS_EPSG_2413", &gEpsgTexts[313], "Bahamas - main islands onshore", true},
    {"GIS_RS_EPSG_2414", &gEpsgTexts[314], "Bahamas (San Salvador Island) - onshore", true},
    {"GIS_RS_EPSG_2415", &gEpsgTexts[315], "Canada - Manitoba and Ontario", true},
    {"GIS_RS_EPSG_2416", &gEpsgTexts[316], "Canada - eastern provinces", true},
    {"GIS_RS_EPSG_2417", &gEpsgTexts[317], "Canada - Yukon", true},
    {"GIS_RS_EPSG_2418", &gEpsgTexts[318], "Caribbean - central (DMA tfm)", true},
    {"GIS_RS_EPSG_2419", &gEpsgTexts[319], "Central America - Belize to Costa Rica", true},
    {"GIS_RS_EPSG_2420", &gEpsgTexts[320], "Europe - west (DMA ED50 mean)", true},
    {"GIS_RS_EPSG_2421", &gEpsgTexts[321], "Europe - west central (by country)", true},
    {"GIS_RS_EPSG_2424", &gEpsgTexts[322], "USA - HARN", true},
    {"GIS_RS_EPSG_2425", &gEpsgTexts[323], "Japan - 45°20'N to 46°N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2426", &gEpsgTexts[324], "Japan - 45°20'N to 46°N; 142°E to 143°E", true},
    {"GIS_RS_EPSG_2427", &gEpsgTexts[325], "Japan - 44°40'N to 45°20'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2428", &gEpsgTexts[326], "Japan - 44°40'N to 45°20'N; 142°E to 143°E", true},
    {"GIS_RS_EPSG_2429", &gEpsgTexts[327], "Japan - 44°N to 44°40'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2430", &gEpsgTexts[328], "Japan - 44°N to 44°40'N; 142°E to 143°E", true},
    {"GIS_RS_EPSG_2431", &gEpsgTexts[329], "Japan - 44°N to 44°40'N; 143°E to 144°E", true},
    {"GIS_RS_EPSG_2432", &gEpsgTexts[330], "Japan - 44°N to 44°40'N; 144°E to 145°E", true},
    {"GIS_RS_EPSG_2433", &gEpsgTexts[331], "Japan - 43°20'N to 44°N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2434", &gEpsgTexts[332], "Japan - 43°20'N to 44°N; 142°E to 143°E", true},
    {"GIS_RS_EPSG_2435", &gEpsgTexts[333], "Japan - 43°20'N to 44°N; 143°E to 144°E", true},
    {"GIS_RS_EPSG_2436", &gEpsgTexts[334], "Japan - 43°20'N to 44°N; 144°E to 145°E", true},
    {"GIS_RS_EPSG_2437", &gEpsgTexts[335], "Japan - north of 43°20'N; 145°E to 146°E", true},
    {"GIS_RS_EPSG_2438", &gEpsgTexts[336], "Japan - 42°40'N to 43°25'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2439", &gEpsgTexts[337], "Japan - 42°40'N to 43°20'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2440", &gEpsgTexts[338], "Japan - 42°40'N to 43°20'N; 142°E to 143°E", true},
    {"GIS_RS_EPSG_2441", &gEpsgTexts[339], "Japan - 42°40'N to 43°20'N; 143°E to 144°E", true},
    {"GIS_RS_EPSG_2442", &gEpsgTexts[340], "Japan - 42°40'N to 43°20'N; 144°E to 145°E", true},
    {"GIS_RS_EPSG_2443", &gEpsgTexts[341], "Japan - 42°40'N to 43°20'N; 145°E to 146°E", true},
    {"GIS_RS_EPSG_2444", &gEpsgTexts[342], "Japan - north of 42°N; west of 140°E", true},
    {"GIS_RS_EPSG_2445", &gEpsgTexts[343], "Japan - 42°N to 42°40'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2446", &gEpsgTexts[344], "Japan - 42°N to 42°40'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2447", &gEpsgTexts[345], "Japan - 42°N to 42°40'N; 142°E to 143°E", true},
    {"GIS_RS_EPSG_2448", &gEpsgTexts[346], "Japan - south of 42°40'N; 143°E to 144°E", true},
    {"GIS_RS_EPSG_2449", &gEpsgTexts[347], "Japan - 41°20'N to 42°N; west of 141°E", true},
    {"GIS_RS_EPSG_2450", &gEpsgTexts[348], "Japan - 41°20'N to 42°N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2451", &gEpsgTexts[349], "Japan - 40°40'N to 41°20'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2452", &gEpsgTexts[350], "Japan - 40°40'N to 41°20'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2453", &gEpsgTexts[351], "Japan - 40°N to 40°48'N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2454", &gEpsgTexts[352], "Japan - 40°N to 40°40'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2455", &gEpsgTexts[353], "Japan - 40°N to 40°40'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2456", &gEpsgTexts[354], "Japan - 39°20'N to 40°N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2457", &gEpsgTexts[355], "Japan - 39°20'N to 40°N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2458", &gEpsgTexts[356], "Japan - 39°20'N to 40°N; east of 141°E", true},
    {"GIS_RS_EPSG_2459", &gEpsgTexts[357], "Japan - 38°40'N to 39°20'N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2460", &gEpsgTexts[358], "Japan - 38°40'N to 39°20'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2461", &gEpsgTexts[359], "Japan - 38°40'N to 39°20'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2462", &gEpsgTexts[360], "Japan - 38°N to 38°40'N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2463", &gEpsgTexts[361], "Japan - 38°N to 38°40'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2464", &gEpsgTexts[362], "Japan - 38°N to 38°40'N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2465", &gEpsgTexts[363], "Japan - 37°20'N to 38°N; 136°E to 137°E", true},
    {"GIS_RS_EPSG_2466", &gEpsgTexts[364], "Japan - 37°20'N to 38°N; 137°E to 138°E", true},
    {"GIS_RS_EPSG_2467", &gEpsgTexts[365], "Japan - 37°20'N to 38°N; 138°E to 139°E", true},
    {"GIS_RS_EPSG_2468", &gEpsgTexts[366], "Japan - 37°20'N to 38°N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2469", &gEpsgTexts[367], "Japan - 37°20'N to 38°N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2470", &gEpsgTexts[368], "Japan - 37°20'N to 38°N; 141°E to 142°E", true},
    {"GIS_RS_EPSG_2471", &gEpsgTexts[369], "Japan - 36°40'N to 37°20'N; 136°E to 137°E", true},
    {"GIS_RS_EPSG_2472", &gEpsgTexts[370], "Japan - 36°40'N to 37°20'N; 137°E to 138°E", true},
    {"GIS_RS_EPSG_2473", &gEpsgTexts[371], "Japan - 36°40'N to 37°20'N; 138°E to 139°E", true},
    {"GIS_RS_EPSG_2474", &gEpsgTexts[372], "Japan - 36°40'N to 37°20'N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2475", &gEpsgTexts[373], "Japan - 36°40'N to 37°20'N; east of 140°E", true},
    {"GIS_RS_EPSG_2476", &gEpsgTexts[374], "Japan - 36°N to 36°40'N; west of137°E", true},
    {"GIS_RS_EPSG_2477", &gEpsgTexts[375], "Japan - 36°N to 36°40'N; 137°E to 138°E", true},
    {"GIS_RS_EPSG_2478", &gEpsgTexts[376], "Japan - 36°N to 36°40'N; 138°E to 139°E", true},
    {"GIS_RS_EPSG_2479", &gEpsgTexts[377], "Japan - 36°N to 36°40'N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2480", &gEpsgTexts[378], "Japan - 36°N to 36°40'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2481", &gEpsgTexts[379], "Japan - 35°20'N to 36°N; 132°E to 133°E", true},
    {"GIS_RS_EPSG_2482", &gEpsgTexts[380], "Japan - 35°20'N to 36°N; 133°E to 134°E", true},
    {"GIS_RS_EPSG_2483", &gEpsgTexts[381], "Japan - 35°20'N to 36°N; 134°E to 135°E", true},
    {"GIS_RS_EPSG_2484", &gEpsgTexts[382], "Japan - 35°20'N to 36°N; 135°E to 136°E", true},
    {"GIS_RS_EPSG_2485", &gEpsgTexts[383], "Japan - 35°20'N to 36°N; 136°E to 137°E", true},
    {"GIS_RS_EPSG_2486", &gEpsgTexts[384], "Japan - 35°20'N to 36°N; 137°E to 138°E", true},
    {"GIS_RS_EPSG_2487", &gEpsgTexts[385], "Japan - 35°20'N to 36°N; 138°E to 139°E", true},
    {"GIS_RS_EPSG_2488", &gEpsgTexts[386], "Japan - 35°20'N to 36°N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2489", &gEpsgTexts[387], "Japan - 35°20'N to 36°N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2490", &gEpsgTexts[388], "Japan - 34°40'N to 35°20'N; 132°E to 133°E", true},
    {"GIS_RS_EPSG_2491", &gEpsgTexts[389], "Japan - 34°40'N to 35°20'N; 133°E to 134°E", true},
    {"GIS_RS_EPSG_2492", &gEpsgTexts[390], "Japan - 34°40'N to 35°20'N; 134°E to 135°E", true},
    {"GIS_RS_EPSG_2493", &gEpsgTexts[391], "Japan - 34°40N' to 35°20'N; 135°E to 136°E", true},
    {"GIS_RS_EPSG_2494", &gEpsgTexts[392], "Japan - 34°40'N to 35°20'N; 136°E to 137°E", true},
    {"GIS_RS_EPSG_2495", &gEpsgTexts[393], "Japan - 34°40'N to 35°20'N; 137°E to 138°E", true},
    {"GIS_RS_EPSG_2496", &gEpsgTexts[394], "Japan - 34°40'N to 35°20'N; 138°E to 139°E", true},
    {"GIS_RS_EPSG_2497", &gEpsgTexts[395], "Japan - 34°40'N to 35°20'N; 139°E to 140°E", true},
    {"GIS_RS_EPSG_2498", &gEpsgTexts[396], "Japan - 34°40'N to 35°20'N; 140°E to 141°E", true},
    {"GIS_RS_EPSG_2499", &gEpsgTexts[397], "Japan - 34°N to 34°40'N; 130°E to 131°E", true},
    {"GIS_RS_EPSG_2500", &gEpsgTexts[398], "Japan - north of 34°N; 131°E to 132°E", true},
    {"GIS_RS_EPSG_2501", &gEpsgTexts[399], "Japan - 34°N to 34°40'N; 132°E to 133°E", true},
    {"GIS_RS_EPSG_2502", &gEpsgTexts[400], "Japan - 34°N to 34°40'N; 133°E to 134°E", true},
    {"GIS_RS_EPSG_2503", &gEpsgTexts[401], "Japan - 34°N to 34°40'N; 134°E to 135°E", true},
    {"GIS_RS_EPSG_2504", &gEpsgTexts[402], "Japan - 34°N to 34°40'N; 135°E to 136°E", true},
    {"GIS_RS_EPSG_2505", &gEpsgTexts[403], "Japan - 34°N to 34°40'N; 136°E to 137°E", true},
    {"GIS_RS_EPSG_2506", &gEpsgTexts[404], "Japan - 34°N to 34°40'N; 137°E to 138°E", true},
    {"GIS_RS_EPSG_2507", &gEpsgTexts[405], "Japan - 34°N to 34°40'N; 138°E to 139°E", true},
    {"GIS_RS_EPSG_2508", &gEpsgTexts[406], "Japan - 33°20'N to 34°N; 129°E to 130°E", true},
    {"GIS_RS_EPSG_2509", &gEpsgTexts[407], "Japan - 33°20'N to 34°N; 130°E to 131°E", true},
    {"GIS_RS_EPSG_2510", &gEpsgTexts[408], "Japan - 33°20'N to 34°N; 131°E to 132°E", true},
    {"GIS_RS_EPSG_2511", &gEpsgTexts[409], "Japan - 33°20'N to 34°N; 132°E to 133°E", true},
    {"GIS_RS_EPSG_2512", &gEpsgTexts[410], "Japan - 33°20'N to 34°N; 133°E to 134°E", true},
    {"GIS_RS_EPSG_2513", &gEpsgTexts[411], "Japan - 33°20'N to 34°N; 134°E to 135°E", true},
    {"GIS_RS_EPSG_2514", &gEpsgTexts[412], "Japan - 33°20'N to 34°N; 135°E to 136°E", true},
    {"GIS_RS_EPSG_2515", &gEpsgTexts[413], "Japan - 33°20'N to 34°N; 136°E to 137°E", true},
    {"GIS_RS_EPSG_2516", &gEpsgTexts[414], "Japan - 32°40'N to 33°20'N; 129°E to 130°E", true},
    {"GIS_RS_EPSG_2517", &gEpsgTexts[415], "Japan - 32°40'N to 33°20'N; 130°E to 131°E", true},
    {"GIS_RS_EPSG_2518", &gEpsgTexts[416], "Japan - 32°40'N to 33°20'N; 131°E to 132°E", true},
    {"GIS_RS_EPSG_2519", &gEpsgTexts[417], "Japan - 32°40'N to 33°20'N; 132°E to 133°E", true},
    {"GIS_RS_EPSG_2520", &gEpsgTexts[418], "Japan - 32°40'N to 33°20'N; 133°E to 134°E", true},
    {"GIS_RS_EPSG_2521", &gEpsgTexts[419], "Japan - 32°40'N to 33°20'N; 134°E to 135°E", true},
    {"GIS_RS_EPSG_2522", &gEpsgTexts[420], "Japan - 32°N to 32°40'N; 129°54'E to 131°E", true},
    {"GIS_RS_EPSG_2523", &gEpsgTexts[421], "Japan - 32°N to 32°40'N; 131°E to 132°E", true},
    {"GIS_RS_EPSG_2524", &gEpsgTexts[422], "Japan - 31°20'N to 32°N; 130°E to 131°E", true},
    {"GIS_RS_EPSG_2525", &gEpsgTexts[423], "Japan - 31°20'N to 32°N; 131°E to 132°E", true},
    {"GIS_RS_EPSG_2526", &gEpsgTexts[424], "Japan - onshore mainland south of 31°20'N", true},
    {"GIS_RS_EPSG_2547", &gEpsgTexts[425], "Serbia and Montenegro - Montenegro", true},
    {"GIS_RS_EPSG_2555", &gEpsgTexts[426], "Cameroon - coastal area", true},
    {"GIS_RS_EPSG_2570", &gEpsgTexts[427], "Greenland - Scoresbysund area", true},
    {"GIS_RS_EPSG_2571", &gEpsgTexts[428], "Greenland - Ammassalik area", true},
    {"GIS_RS_EPSG_2574", &gEpsgTexts[429], "Congo - coastal area and offshore", true},
    {"GIS_RS_EPSG_2577", &gEpsgTexts[430], "Indonesia - Java Sea - offshore northwest Java", true},
    {"GIS_RS_EPSG_2588", &gEpsgTexts[431], "Indonesia - Bali Sea west", true},
    {"GIS_RS_EPSG_2590", &gEpsgTexts[432], "Cameroon - Garoua area", true},
    {"GIS_RS_EPSG_2593", &gEpsgTexts[433], "Asia - FSU - Azerbaijan and Georgia", true},
    {"GIS_RS_EPSG_2594", &gEpsgTexts[434], "Azerbaijan - coastal area Baku to Astara", true},
    {"GIS_RS_EPSG_2595", &gEpsgTexts[435], "Egypt - Western Desert", true},
    {"GIS_RS_EPSG_2598", &gEpsgTexts[436], "Algeria - District 3", true},
    {"GIS_RS_EPSG_2599", &gEpsgTexts[437], "Algeria - In Amenas", true},
    {"GIS_RS_EPSG_2600", &gEpsgTexts[438], "Algeria - Hassi Bir Reikaz", true},
    {"GIS_RS_EPSG_2601", &gEpsgTexts[439], "Norway - offshore north of 62°N; Svalbard", true},
    {"GIS_RS_EPSG_2770", &gEpsgTexts[440], "Indonesia - northeast Kalimantan", true},
    {"GIS_RS_EPSG_2771", &gEpsgTexts[441], "Niger - southeast", true},
    {"GIS_RS_EPSG_2780", &gEpsgTexts[442], "Malaysia - East Malaysia - offshore SCS", true},
    {"GIS_RS_EPSG_2781", &gEpsgTexts[443], "Iran - Kharg Island", true},
    {"GIS_RS_EPSG_2782", &gEpsgTexts[444], "Iran - Lavan Island and Balal field", true},
    {"GIS_RS_EPSG_2783", &gEpsgTexts[445], "Iran - South Pars blocks 2 and 3", true},
    {"GIS_RS_EPSG_2785", &gEpsgTexts[446], "Libya - Murzuq and En Naga", true},
    {"GIS_RS_EPSG_2786", &gEpsgTexts[447], "Libya - Mabruk", true},
    {"GIS_RS_EPSG_2816", &gEpsgTexts[448], "French Southern Territories - Kerguelen", true},
    {"GIS_RS_EPSG_901024", &gEpsgTexts[449], "Ascension Island", true},
    {"GIS_RS_EPSG_901025", &gEpsgTexts[450], "Marcus Island", true},
    {"GIS_RS_EPSG_901026", &gEpsgTexts[451], "Iwo Jima", true},
    {"GIS_RS_EPSG_901027", &gEpsgTexts[452], "USA - Florida; Bahama Islands", true},
    {"GIS_RS_EPSG_901028", &gEpsgTexts[453], "Phoenix Islands", true},
    {"GIS_RS_EPSG_901029", &gEpsgTexts[454], "Antarctica - Camp McMurdo", true},
    {"GIS_RS_EPSG_901030", &gEpsgTexts[455], "New Zealand - Chatham Island", true},
    {"GIS_RS_EPSG_901031", &gEpsgTexts[456], "Antarctica - Deception Island", true},
    {"GIS_RS_EPSG_901032", &gEpsgTexts[457], "Guadalcanal Island", true},
    {"GIS_RS_EPSG_901033", &gEpsgTexts[458], "Easter Island", true},
    {"GIS_RS_EPSG_901034", &gEpsgTexts[459], "Marshall Islands", true},
    {"GIS_RS_EPSG_901035", &gEpsgTexts[460], "Gizo Island", true},
    {"GIS_RS_EPSG_901036", &gEpsgTexts[461], "Old Yugoslavia", true},
    {"GIS_RS_EPSG_901037", &gEpsgTexts[462], "Efate & Erromango Islands", true},
    {"GIS_RS_EPSG_901038", &gEpsgTexts[463], "Diego Garcia", true},
    {"GIS_RS_EPSG_901039", &gEpsgTexts[464], "Johnston Island", true},
    {"GIS_RS_EPSG_901040", &gEpsgTexts[465], "Caroline Islands", true},
    {"GIS_RS_EPSG_901041", &gEpsgTexts[466], "Midway Island", true},
    {"GIS_RS_EPSG_901042", &gEpsgTexts[467], "Spain - Canary Islands", true},
    {"GIS_RS_EPSG_901043", &gEpsgTexts[468], "Mascarene Island", true},
    {"GIS_RS_EPSG_901044", &gEpsgTexts[469], "Salvage Islands", true},
    {"GIS_RS_EPSG_901045", &gEpsgTexts[470], "Tristan da Cunha", true},
    {"GIS_RS_EPSG_901046", &gEpsgTexts[471], "Tern Island", true},
    {"GIS_RS_EPSG_901047", &gEpsgTexts[472], "Wake Atoll", true},
    {"GIS_RS_EPSG_901048", &gEpsgTexts[473], "Burkina Faso; Niger", true},
};
// clang-format on

// Filled once when the program starts, after the variables above exist.
const bool kTextsFilled = (GisLocalizeTexts(), true);

// 'x' and 'u' use the low 32 bits as unsigned, so -1 gives "FFFFFFFF" or "4294967295", and hex
// digits are upper case (255 gives "FF"); any other type prints sign and magnitude. Zeros pad the
// digits up to the precision before the sign is added: -5 with precision 3 gives "-005".
std::string FormatInteger(long long v, char type, int precision) {
  std::string digits;
  bool negative = false;
  if (type == 'x') {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(v), 16);
    digits.assign(buf, r.ptr);
    for (char& c : digits)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  } else if (type == 'u') {
    digits = std::to_string(static_cast<std::uint32_t>(v));
  } else {
    negative = v < 0;
    digits = std::to_string(negative ? -v : v);
  }
  if (precision > static_cast<int>(digits.size()))
    digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

// Without a callback every entry, offered or not, is reset to English. With one, only offered
// entries are passed, the current text by reference with its key, so the callback may keep or
// replace it; one that does nothing leaves all texts as they were. Listeners are notified once per
// call in both cases.
void GisLocalizeTexts(const TGIS_LocalizeEvent& callback) {
  for (const TextEntry& e : kTexts) {
    if (!callback) {
      *e.text = e.english;
    } else if (e.offered) {
      callback(*e.text, e.name);
    }
  }
  // Listeners are called after every text is written, so they see a complete set.
  GisLocalizedNotification().Notify();
}

// Appends without checking for duplicates: an owner added twice is called twice, and both entries
// go in one Remove.
void TGIS_LocalizedNotifcation::Add(const void* owner, TNotifyEvent method) {
  items_.push_back({owner, std::move(method)});
}

// Removes every entry of Owner; an unknown owner changes nothing.
void TGIS_LocalizedNotifcation::Remove(const void* owner) {
  std::erase_if(items_, [owner](const Item& i) { return i.owner == owner; });
}

void TGIS_LocalizedNotifcation::Notify() const {
  // A copy is walked so callbacks may Add or Remove while notified; an entry removed during the
  // pass is still called this time and one added is not.
  const std::vector<Item> snapshot = items_;
  for (const Item& i : snapshot)
    if (i.method) i.method();
}

// Built on first call, so it already exists when the startup pass notifies, whatever the order of
// other static objects.
TGIS_LocalizedNotifcation& GisLocalizedNotification() {
  static TGIS_LocalizedNotifcation list;
  return list;
}

// Fills Delphi-style placeholders "%[index:][-][width][.precision]type" for types s, d, u and x
// from the arguments in order, with "%%" for a percent sign. Returns false on any mismatch: a
// truncated placeholder, too few arguments, text for a number or a number for text, or another
// type letter.
bool GisTryFormat(const std::string& templ, std::initializer_list<TGIS_FormatArg> args, std::string& out) {
  // Pointers into the initializer list, which lives until the call returns.
  const std::vector<const TGIS_FormatArg*> list = [&] {
    std::vector<const TGIS_FormatArg*> v;
    for (const auto& a : args) v.push_back(&a);
    return v;
  }();
  // The argument cursor shared by placeholders and "*"; an "n:" index moves it, so "%1:s %s" takes
  // the second argument and then the third.
  std::size_t next = 0;
  std::string result;
  const std::size_t n = templ.size();

  // A number written in the placeholder, or "*" taking an integer argument.
  auto readNumber = [&](std::size_t& i, int& value) -> bool {
    // "*" consumes the next argument as a number and fails when none is left or it is text; "%*d"
    // with 6 and 42 pads 42 to six places.
    if (i < n && templ[i] == '*') {
      ++i;
      if (next >= list.size() || list[next]->isText) return false;
      value = static_cast<int>(list[next++]->number);
      return true;
    }
    // With no digits the value is 0, so "%.d" means precision 0.
    value = 0;
    while (i < n && templ[i] >= '0' && templ[i] <= '9') {
      value = value * 10 + (templ[i] - '0');
      // A number above 100000 fails the whole format.
      if (value > 100000) return false;
      ++i;
    }
    return true;
  };

  for (std::size_t i = 0; i < n; ++i) {
    if (templ[i] != '%') {
      result += templ[i];
      continue;
    }
    // A "%" at the very end fails the format.
    if (++i >= n) return false;
    if (templ[i] == '%') {
      result += '%';
      continue;
    }
    // A leading number is an argument index when ":" follows, else the width.
    int first = -1;
    if (i < n && (templ[i] == '*' || (templ[i] >= '0' && templ[i] <= '9'))) {
      if (!readNumber(i, first)) return false;
      // With an index the cursor jumps: "%1:d-%0:s" with "ab" and 7 gives "7-ab". A negative index
      // taken by "*" fails.
      if (i < n && templ[i] == ':') {
        if (first < 0) return false;
        next = static_cast<std::size_t>(first);
        ++i;
        first = -1;
      }
    }
    // "-" may also follow a leading width, so "%5-d" and "%-5d" both left-justify in five places.
    bool left = false;
    if (i < n && templ[i] == '-') {
      left = true;
      ++i;
    }
    int width = first >= 0 ? first : 0;
    if (first < 0 && i < n && (templ[i] == '*' || (templ[i] >= '0' && templ[i] <= '9')))
      if (!readNumber(i, width)) return false;
    // -1 means no precision was given.
    int precision = -1;
    if (i < n && templ[i] == '.') {
      ++i;
      if (!readNumber(i, precision)) return false;
    }
    // A template ending inside a placeholder fails.
    if (i >= n) return false;
    char type = templ[i];
    // Type letters are case-insensitive: "%S" acts as "%s".
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    // Running out of arguments fails; arguments left over are ignored.
    if (next >= list.size()) return false;
    const TGIS_FormatArg& arg = *list[next++];
    std::string piece;
    switch (type) {
      case 's':
        if (!arg.isText) return false;
        piece = arg.text;
        // Precision cuts text: "%.2s" of "abcd" gives "ab".
        if (precision >= 0 && static_cast<std::size_t>(precision) < piece.size())
          piece.resize(static_cast<std::size_t>(precision));
        break;
      case 'd':
      case 'u':
      case 'x':
        if (arg.isText) return false;
        // Precision here pads with zeros: "%.3d" of 7 gives "007".
        piece = FormatInteger(arg.number, type, precision);
        break;
      default:
        return false;  // floats, pointers and unknown types fit none of our arguments
    }
    // Spaces pad to the width, on the left unless "-" was given; a negative width from "*" pads
    // nothing. "%5d" of 42 gives three spaces and "42".
    if (static_cast<int>(piece.size()) < width) {
      const std::string pad(static_cast<std::size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    result += piece;
  }
  // out is written only on success; every failure returns false with out untouched.
  out = std::move(result);
  return true;
}

namespace {

// Reads an optionally signed number, decimal or "$"-prefixed hexadecimal, from no more than the
// template's first three characters after leading spaces; anything else gives 0.
int NumberOfTemplate(const std::string& templ) {
  std::string_view s = std::string_view(templ).substr(0, 3);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  // A window left empty, as with a template of spaces, gives 0.
  if (s.empty()) return 0;
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The digits must fill the rest of the window, so "Fea" or "12a" give 0.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
  return negative ? -v : v;
}

// Data is the first argument and Value the second, so a template needs "%s" before "%d" unless it
// gives indices; when formatting fails, as with a template whose first placeholder is "%d", the
// message is the template unchanged.
std::string MessageOf(const std::string& templ, const std::string& data, int value) {
  std::string out;
  if (GisTryFormat(templ, {data, value}, out)) return out;
  return templ;
}

}  // namespace

// what() returns the formatted message, Number comes from the template's start, and Data and Value
// are stored as given.
EGIS_Exception::EGIS_Exception(const std::string& Template, const std::string& Data, int Value)
    : std::runtime_error(MessageOf(Template, Data, Value)), Number(NumberOfTemplate(Template)), Data(Data), Value(Value) {}
