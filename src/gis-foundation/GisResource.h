#pragma once
// The named texts that the map subsystems show (messages, captions, button
// texts, file-dialog filters), each with its English default; the hook by which
// a localisation replaces them by name, with listeners told of the change; and
// EGIS_Exception, the error type of the map subsystems, built from a numbered
// text.
//
// The texts are filled with their defaults when the program starts, before any
// map part raises an error or builds a dialog.
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

// General
extern std::string GIS_RS_CHARSET;
extern std::string GIS_RS_NOT_IMPLEMENTED;

// Buttons
extern std::string GIS_RS_BTN_OK;
extern std::string GIS_RS_BTN_APPLY;
extern std::string GIS_RS_BTN_CANCEL;
extern std::string GIS_RS_BTN_RESET;
extern std::string GIS_RS_BTN_SELECT;
extern std::string GIS_RS_BTN_WIZARD;
extern std::string GIS_RS_BTN_NEXT;
extern std::string GIS_RS_BTN_PREVIOUS;
extern std::string GIS_RS_BTN_HELP;

// Numbered error messages; the code is part of the text, Number = code / 10
extern std::string GIS_RS_ERR_UNIMPLEMENTED;
extern std::string GIS_RS_ERR_UNTESTED;
extern std::string GIS_RS_ERR_INI_PARAMS;
extern std::string GIS_RS_ERR_ABSTRACT_CLASS;
extern std::string GIS_RS_ERR_ABSTRACT_METHOD;
extern std::string GIS_RS_ERR_BAD_CALL;
extern std::string GIS_RS_ERR_WRONGSHAPE;
extern std::string GIS_RS_ERR_WRONGFIELD;
extern std::string GIS_RS_ERR_SQLQUERY;
extern std::string GIS_RS_ERR_FILEMAPPING;
extern std::string GIS_RS_ERR_FILEREAD;
extern std::string GIS_RS_ERR_FILEWRITE;
extern std::string GIS_RS_ERR_FILEEXIST;
extern std::string GIS_RS_ERR_FILEBADFORMAT;
extern std::string GIS_RS_ERR_FILENEWERVERSION;
extern std::string GIS_RS_ERR_FILEEXTENSION;
extern std::string GIS_RS_ERR_FILEPASSWORD;
extern std::string GIS_RS_ERR_GEOMETRY;
extern std::string GIS_RS_ERR_FIELDEXIST;
extern std::string GIS_RS_ERR_FIELDNOEXIST;
extern std::string GIS_RS_ERR_FIELDREADONLY;
extern std::string GIS_RS_ERR_NOEDITABLE;
extern std::string GIS_RS_ERR_WRONGFLOAT;
extern std::string GIS_RS_ERR_WRONGBOOLEAN;
extern std::string GIS_RS_ERR_WRONGDATE;
extern std::string GIS_RS_ERR_LAYEREXIST;
extern std::string GIS_RS_ERR_LAYERNOEXIST;
extern std::string GIS_RS_ERR_LAYERBADEXTENT;
extern std::string GIS_RS_ERR_LAYERMISSED;
extern std::string GIS_RS_ERR_LAYERSQLERROR;
extern std::string GIS_RS_ERR_TXTFILESTRUCT;
extern std::string GIS_RS_ERR_E00ENTRY;
extern std::string GIS_RS_ERR_ADOJOIN;
extern std::string GIS_RS_ERR_BADPARAM;
extern std::string GIS_RS_ERR_BADPIXELFORMAT;
extern std::string GIS_RS_ERR_IMAGETOBIG;
extern std::string GIS_RS_ERR_UNSUPPORTEDWKB;
extern std::string GIS_RS_ERR_UNSUPPORTEDWKT;
extern std::string GIS_RS_ERR_UNSUPPORTEDGDO;
extern std::string GIS_RS_ERR_UNSUPPORTEDFEATURE;
extern std::string GIS_RS_ERR_UNSUPPORTEDDIALECT;
extern std::string GIS_RS_ERR_TOPOLOGY_CANTBEFIXED;
extern std::string GIS_RS_ERR_TOPOLOGY_EMPTYAFTERFIX;
extern std::string GIS_RS_ERR_PIXELSTORE_WRONGSOURCE;
extern std::string GIS_RS_ERR_ELLIPSOID_NOEXIST;
extern std::string GIS_RS_ERR_LATITUDE_INVALID;
extern std::string GIS_RS_ERR_LONGITUDE_INVALID;
extern std::string GIS_RS_ERR_EASTING_INVALID;
extern std::string GIS_RS_ERR_NORTHING_INVALID;
extern std::string GIS_RS_ERR_COORIDINATE_INVALID;
extern std::string GIS_RS_ERR_ORIGINLATITUDE_INVALID;
extern std::string GIS_RS_ERR_CENTRALMERIDIAN_INVALID;
extern std::string GIS_RS_ERR_STANDARDPARALELL_INVALID;
extern std::string GIS_RS_ERR_LATITUDEPOINT12_INVALID;
extern std::string GIS_RS_ERR_ZONE_INVALID;
extern std::string GIS_RS_ERR_ZONE_OVERRIDEERROR;
extern std::string GIS_RS_ERR_COORDINATES_INVALID;
extern std::string GIS_RS_ERR_PRJ_NOTSOLVABELE;
extern std::string GIS_RS_ERR_PRJ_DISTORTED;
extern std::string GIS_RS_ERR_LATITUDE_FIXED;
extern std::string GIS_RS_ERR_LONGITUDE_FIXED;
extern std::string GIS_RS_ERR_NORTHING_FIXED;
extern std::string GIS_RS_ERR_EASTING_FIXED;
extern std::string GIS_RS_ERR_ORIGINLATITUDE_FIXED;
extern std::string GIS_RS_ERR_CENTRALMERIDIAN_FIXED;
extern std::string GIS_RS_ERR_STANDARDPARALLEL_1_FIXED;
extern std::string GIS_RS_ERR_STANDARDPARALLEL_2_FIXED;
extern std::string GIS_RS_ERR_SCALEFACTOR_FIXED;

// File-dialog filter captions
extern std::string GIS_RS_GENERAL_ALLSUPPORTED;
extern std::string GIS_RS_GENERAL_ALLPROJECT;
extern std::string GIS_RS_GENERAL_ALLVECTOR;
extern std::string GIS_RS_GENERAL_ALLGRID;
extern std::string GIS_RS_GENERAL_ALLPIXEL;

// Legend and layer properties dialog
extern std::string GIS_RS_LEGEND_NONE;
extern std::string GIS_RS_LEGEND_DLGVECTOR;
extern std::string GIS_RS_LEGEND_DLGPIXEL;
extern std::string GIS_RS_LEGEND_SEC_VISIBLE;
extern std::string GIS_RS_LEGEND_SEC_HIDDEN;
extern std::string GIS_RS_LEGEND_SEC_SCALE;
extern std::string GIS_RS_LEGEND_SEC_QUERY;
extern std::string GIS_RS_LEGEND_SEC_RENDERER;
extern std::string GIS_RS_LEGEND_PAG_LAYER;
extern std::string GIS_RS_LEGEND_PAG_SECTION;
extern std::string GIS_RS_LEGEND_PAG_RENDERER;
extern std::string GIS_RS_LEGEND_PAG_LINE;
extern std::string GIS_RS_LEGEND_PAG_AREA;
extern std::string GIS_RS_LEGEND_PAG_MARKER;
extern std::string GIS_RS_LEGEND_PAG_LABEL;
extern std::string GIS_RS_LEGEND_PAG_CHART;
extern std::string GIS_RS_LEGEND_PAG_PIXEL;
extern std::string GIS_RS_LEGEND_PAG_GRID;
extern std::string GIS_RS_LEGEND_TAB_PRAMS;
extern std::string GIS_RS_LEGEND_TAB_INFO;
extern std::string GIS_RS_LEGEND_TAB_FIRST;
extern std::string GIS_RS_LEGEND_TAB_SECOND;
extern std::string GIS_RS_LEGEND_TAB_LINE;
extern std::string GIS_RS_LEGEND_TAB_AREA;
extern std::string GIS_RS_LEGEND_TAB_OUTLINE;
extern std::string GIS_RS_LEGEND_TAB_MARKER;
extern std::string GIS_RS_LEGEND_TAB_LABEL;
extern std::string GIS_RS_LEGEND_TAB_POSITION;
extern std::string GIS_RS_LEGEND_TAB_SMART;
extern std::string GIS_RS_LEGEND_TAB_CHART;
extern std::string GIS_RS_LEGEND_TAB_VALUES14;
extern std::string GIS_RS_LEGEND_TAB_VALUES58;
extern std::string GIS_RS_LEGEND_PRM_VISIBLE;
extern std::string GIS_RS_LEGEND_PRM_PATH;
extern std::string GIS_RS_LEGEND_PRM_NAME;
extern std::string GIS_RS_LEGEND_PRM_CAPTION;
extern std::string GIS_RS_LEGEND_PRM_PROJECTION;
extern std::string GIS_RS_LEGEND_PRM_SELECT;
extern std::string GIS_RS_LEGEND_PRM_CACHEDPAINT;
extern std::string GIS_RS_LEGEND_PRM_INCREMENTALPAINT;
extern std::string GIS_RS_LEGEND_PRM_MINSCALE;
extern std::string GIS_RS_LEGEND_PRM_SCALE_CURRENT;
extern std::string GIS_RS_LEGEND_PRM_MAXSCALE;
extern std::string GIS_RS_LEGEND_PRM_TRANSPARENCY;
extern std::string GIS_RS_LEGEND_PRM_ADDITION;
extern std::string GIS_RS_LEGEND_PRM_INFO;
extern std::string GIS_RS_LEGEND_PRM_COMMENTS;
extern std::string GIS_RS_LEGEND_PRM_FROMCODEPAGE;
extern std::string GIS_RS_LEGEND_PRM_TOCODEPAGE;
extern std::string GIS_RS_LEGEND_PRM_RENDER;
extern std::string GIS_RS_LEGEND_PRM_LEGEND;
extern std::string GIS_RS_LEGEND_PRM_ZONES;
extern std::string GIS_RS_LEGEND_PRM_MINVAL;
extern std::string GIS_RS_LEGEND_PRM_MAXVAL;
extern std::string GIS_RS_LEGEND_PRM_STARTCOLOR;
extern std::string GIS_RS_LEGEND_PRM_ENDCOLOR;
extern std::string GIS_RS_LEGEND_PRM_DEFAULTCOLOR;
extern std::string GIS_RS_LEGEND_PRM_STARTSIZE;
extern std::string GIS_RS_LEGEND_PRM_ENDSIZE;
extern std::string GIS_RS_LEGEND_PRM_DEFAULTSIZE;
extern std::string GIS_RS_LEGEND_PRM_EXPRESSION;
extern std::string GIS_RS_LEGEND_PRM_ROUND;
extern std::string GIS_RS_LEGEND_PRM_STYLE;
extern std::string GIS_RS_LEGEND_PRM_WIDTH;
extern std::string GIS_RS_LEGEND_PRM_HEIGHT;
extern std::string GIS_RS_LEGEND_PRM_USERENDERER;
extern std::string GIS_RS_LEGEND_PRM_COLOR;
extern std::string GIS_RS_LEGEND_PRM_BITMAP;
extern std::string GIS_RS_LEGEND_PRM_PATTERN;
extern std::string GIS_RS_LEGEND_PRM_SYMBOL;
extern std::string GIS_RS_LEGEND_PRM_SYMBOLGAP;
extern std::string GIS_RS_LEGEND_PRM_SYMBOLROTATE;
extern std::string GIS_RS_LEGEND_PRM_SYMBOLSIZE;
extern std::string GIS_RS_LEGEND_PRM_SIZE;
extern std::string GIS_RS_LEGEND_PRM_FIELD;
extern std::string GIS_RS_LEGEND_PRM_VALUE;
extern std::string GIS_RS_LEGEND_PRM_FONT;
extern std::string GIS_RS_LEGEND_PRM_POSITION;
extern std::string GIS_RS_LEGEND_PRM_FLOW;
extern std::string GIS_RS_LEGEND_PRM_ALIGNMENT;
extern std::string GIS_RS_LEGEND_PRM_SINGLELINE;
extern std::string GIS_RS_LEGEND_PRM_LEFTJUSTIFY;
extern std::string GIS_RS_LEGEND_PRM_CENTER;
extern std::string GIS_RS_LEGEND_PRM_RIGHTJUSTIFY;
extern std::string GIS_RS_LEGEND_PRM_FOLLOW;
extern std::string GIS_RS_LEGEND_PRM_AVOIDOVERLAP;
extern std::string GIS_RS_LEGEND_PRM_AVOIDDUPLICATES;
extern std::string GIS_RS_LEGEND_PRM_MINIMUM;
extern std::string GIS_RS_LEGEND_PRM_MAXIMUM;
extern std::string GIS_RS_LEGEND_PRM_MIN;
extern std::string GIS_RS_LEGEND_PRM_MAX;
extern std::string GIS_RS_LEGEND_PRM_VALUES;
extern std::string GIS_RS_LEGEND_PRM_LEGENDS;
extern std::string GIS_RS_LEGEND_PRM_RED;
extern std::string GIS_RS_LEGEND_PRM_GREEN;
extern std::string GIS_RS_LEGEND_PRM_BLUE;
extern std::string GIS_RS_LEGEND_PRM_BRIGHTNESS;
extern std::string GIS_RS_LEGEND_PRM_CONTRAST;
extern std::string GIS_RS_LEGEND_PRM_INVERSION;
extern std::string GIS_RS_LEGEND_PRM_GRAYSCALE;
extern std::string GIS_RS_LEGEND_PRM_HISTOGRAM;
extern std::string GIS_RS_LEGEND_PRM_INCLUDEINLEGEND;

// Font symbol picker
extern std::string GIS_RS_LEGEND_DLGFONT;
extern std::string GIS_RS_LEGEND_DLGFONT_LBLFONTS;
extern std::string GIS_RS_LEGEND_DLGFONT_LBLCHARS;
extern std::string GIS_RS_LEGEND_DLGFONT_GRPSTYLES;
extern std::string GIS_RS_LEGEND_DLGFONT_CHKBOLD;
extern std::string GIS_RS_LEGEND_DLGFONT_CHKITALIC;
extern std::string GIS_RS_LEGEND_DLGFONT_CHKUNDELINE;
extern std::string GIS_RS_LEGEND_DLGFONT_STRIKEOUT;

// Bitmap picker
extern std::string GIS_RS_LEGEND_DLGBITMAP;
extern std::string GIS_RS_LEGEND_DLGBITMAP_FILTER;

// Symbol picker
extern std::string GIS_RS_LEGEND_DLGSYMBOL;
extern std::string GIS_RS_LEGEND_DLGSYMBOL_FONT;
extern std::string GIS_RS_LEGEND_DLGSYMBOL_FILE;
extern std::string GIS_RS_LEGEND_DLGSYMBOL_FILTER;

// Rendering wizard
extern std::string GIS_RS_LEGEND_WIZARD_RENDER;
extern std::string GIS_RS_LEGEND_WIZARD_GRID;
extern std::string GIS_RS_LEGEND_WIZARD_VALLIMIT;
extern std::string GIS_RS_LEGEND_WIZARD_RECLIMIT;
extern std::string GIS_RS_LEGEND_WIZARD_FORMULA;
extern std::string GIS_RS_LEGEND_WIZARD_RDBMARKER;
extern std::string GIS_RS_LEGEND_WIZARD_RDBLINE;
extern std::string GIS_RS_LEGEND_WIZARD_RDBAREA;
extern std::string GIS_RS_LEGEND_WIZARD_RDBUNIQUE;
extern std::string GIS_RS_LEGEND_WIZARD_RDBCONTINOUS;
extern std::string GIS_RS_LEGEND_WIZARD_LBLUNIQUE;
extern std::string GIS_RS_LEGEND_WIZARD_LBLMIN;
extern std::string GIS_RS_LEGEND_WIZARD_LBLMAX;
extern std::string GIS_RS_LEGEND_WIZARD_LBLSTEP;
extern std::string GIS_RS_LEGEND_WIZARD_LBLLEGSTEP;
extern std::string GIS_RS_LEGEND_WIZARD_CHKAVG;
extern std::string GIS_RS_LEGEND_WIZARD_CHKLOG;
extern std::string GIS_RS_LEGEND_WIZARD_GRPSHAPE;
extern std::string GIS_RS_LEGEND_WIZARD_GRPVALUE;
extern std::string GIS_RS_LEGEND_WIZARD_RBDSIZE;
extern std::string GIS_RS_LEGEND_WIZARD_RBDCOLOR;
extern std::string GIS_RS_LEGEND_WIZARD_OUTLINEWIDTH;
extern std::string GIS_RS_LEGEND_WIZARD_OUTLINECOLOR;
extern std::string GIS_RS_LEGEND_WIZARD_OVERLIMIT;

// Attribute control
extern std::string GIS_RS_ATTRIBUTES_MNUADD;
extern std::string GIS_RS_ATTRIBUTES_MNUMODIFY;
extern std::string GIS_RS_ATTRIBUTES_MNUDELETE;
extern std::string GIS_RS_ATTRIBUTES_DLG_LBLNAME;
extern std::string GIS_RS_ATTRIBUTES_DLG_LBLTYPE;
extern std::string GIS_RS_ATTRIBUTES_DLG_CMBTYPE;
extern std::string GIS_RS_ATTRIBUTES_DLG_LBLWIDTH;
extern std::string GIS_RS_ATTRIBUTES_DLG_LBLDECIMAL;
extern std::string GIS_RS_ATTRIBUTES_DLG_NEWFIELD;
extern std::string GIS_RS_ATTRIBUTES_DLG_ADD;
extern std::string GIS_RS_ATTRIBUTES_DLG_MODIFY;
extern std::string GIS_RS_ATTRIBUTES_DLG_DELETE;

// Print preview
extern std::string GIS_RS_PREVIEW_DLG;
extern std::string GIS_RS_PREVIEW_PRINT;
extern std::string GIS_RS_PREVIEW_SETUP;
extern std::string GIS_RS_PREVIEW_NEXTPAGE;
extern std::string GIS_RS_PREVIEW_PREVPAGE;
extern std::string GIS_RS_PREVIEW_HELP;

// GPS read-out
extern std::string GIS_RS_GPS_TIME;
extern std::string GIS_RS_GPS_LONGITUDE;
extern std::string GIS_RS_GPS_LATITUDE;
extern std::string GIS_RS_GPS_PRECISION;
extern std::string GIS_RS_GPS_ALTITUDE;
extern std::string GIS_RS_GPS_SPEED;
extern std::string GIS_RS_GPS_COURSE;
extern std::string GIS_RS_GPS_SATELLITES;
extern std::string GIS_RS_GPS_UNDEFINED;
// The area-of-use texts GIS_RS_EPSG_<code> live in the table only (nothing reads
// them); GIS_RS_EPSG_2371 is held back from localisation like the texts above.

// A localisation answers one text: it receives the text's variable and its name
// and may assign the variable.
using TGIS_LocalizeEvent = std::function<void(std::string& text, const std::string& name)>;

// Without a callback every text, the held-back ones included, gets its English
// default. With one, the callback is asked for each offered text in table order
// and texts it leaves alone keep their current value. Listeners are told in
// both cases.
void GisLocalizeTexts(const TGIS_LocalizeEvent& callback = nullptr);

// The listeners told when the texts change (one process-wide list).
class TGIS_LocalizedNotifcation {
 public:
  using TNotifyEvent = std::function<void()>;
  // Adds a listener; Owner identifies it for Remove (several may share one owner).
  void Add(const void* owner, TNotifyEvent method);
  // Removes every listener of Owner.
  void Remove(const void* owner);
  int Count() const { return static_cast<int>(items_.size()); }
  // Calls the listeners in the order they were added; a listener may add or
  // remove listeners meanwhile, which takes effect at the next notification.
  void Notify() const;

 private:
  struct Item {
    const void* owner;
    TNotifyEvent method;
  };
  std::vector<Item> items_;
};

TGIS_LocalizedNotifcation& GisLocalizedNotification();

// One argument of GisTryFormat: a text or an integer.
struct TGIS_FormatArg {
  TGIS_FormatArg(const char* text) : isText(true), text(text) {}
  TGIS_FormatArg(std::string text) : isText(true), text(std::move(text)) {}
  TGIS_FormatArg(int number) : isText(false), number(number) {}
  bool isText;
  std::string text;
  long long number = 0;
};

// Fills the placeholders of a message template: "%" [index ":"] ["-"] [width]
// ["." precision] type, with the types s (text), d, u and x (integers), and "%%"
// for a percent sign. False when a placeholder does not fit its argument (a
// float type, a text for "%d", too few arguments, an unknown type).
bool GisTryFormat(const std::string& templ, std::initializer_list<TGIS_FormatArg> args, std::string& out);

// The error type of the map subsystems.
class EGIS_Exception : public std::runtime_error {
 public:
  // Template is one of the numbered texts (its current value), Data fills its
  // "%s" and Value its following "%d". When the template does not fit these
  // two arguments, the message is the template unchanged. Number is the integer
  // of the template's first three characters (the four-digit code divided by
  // ten), 0 when they are not one.
  explicit EGIS_Exception(const std::string& Template, const std::string& Data = std::string(), int Value = 0);

  const char* Message() const { return what(); }

  int Number = 0;
  std::string Data;
  int Value = 0;
};
