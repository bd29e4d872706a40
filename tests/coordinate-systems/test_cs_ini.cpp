// The "Ellipsoid.*", "Datum.*" and "Projection.*" keys of project and layer
// files, read and written through the configuration file classes, in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "Assert.h"
#include "GisDatums.h"
#include "GisIni.h"
#include "GisProjections.h"
#include "GisResource.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A project's main section holding Keys (lines "key=value").
std::unique_ptr<TGIS_IniProject> IniOf(const std::string& keys) {
  // Each call builds a separate in-memory project, so tests never share keys; the datum, ellipsoid
  // and projection lists they read into are process-wide and keep what earlier tests added.
  auto ini = std::make_unique<TGIS_IniProject>(nullptr, "");
  // The keys follow a section header, so they land in the project's main section; each key needs
  // its own line ending in a newline.
  ini->Content().LoadFromBuffer("[R0001GIS]\n" + keys);
  // KeysInOrder reads the section named by Section, so the loaded header must become that section.
  EXPECT_EQ(ini->Section, "R0001GIS");
  return ini;
}

// Gives the key's text as stored, without parsing, so tests can check the exact written form, such
// as "-180" or an empty code.
std::string Raw(const TGIS_Ini& ini, const char* key) { return ini.ReadValue(key); }

// Key names of the current section in file order, taken as the text before the first '='; a line
// without '=' yields the whole line, since find returns npos and substr then takes all of it.
std::vector<std::string> KeysInOrder(const TGIS_Ini& ini) {
  std::vector<std::string> keys;
  for (const std::string& line : ini.Content().SectionLines(ini.Section))
    keys.push_back(line.substr(0, line.find('=')));
  return keys;
}

// Passes only if f throws an EGIS_Exception whose message equals the INI parameter error.
// Returning normally records a failure, and any other exception type escapes the catch and fails
// the test as an error.
template <class F>
void ExpectIniParamsError(F f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(std::string(e.what()), GIS_RS_ERR_INI_PARAMS);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Ellipsoids and datums

TEST(CsIniDatums, CatalogueEntriesCannotBeChangedByAFile) {
  // The lists are process-wide, so the test compares counts before and after rather than absolute
  // sizes.
  const int datums = GisDatumList().Count();
  // The lower-case code still finds the catalogue entry, and neither the file's shift nor its
  // semi-major axis may reach it. The readers return the existing entries with their catalogue
  // values: delta X of -8 and semi-major axis 6378206.4.
  auto ini = IniOf("Datum.Code=nas-c\nDatum.Delta.X=999\nDatum.Ellipsoid=WE\n"
                   "Ellipsoid.Code=CC\nEllipsoid.SemiMajor=1\n");
  EXPECT_EQ(TGIS_DatumList::ReadFromIni(*ini), GisDatumList().FindByCode("NAS-C"));
  EXPECT_EQ(GisDatumList().FindByCode("NAS-C")->DeltaX, -8);
  EXPECT_EQ(TGIS_EllipsoidList::ReadFromIni(*ini), GisEllipsoidList().FindByCode("CC"));
  EXPECT_EQ(GisEllipsoidList().FindByCode("CC")->SemiMajor, 6378206.4L);
  // No entry was added for a code that already exists.
  EXPECT_EQ(GisDatumList().Count(), datums);
}

TEST(CsIniDatums, WithoutACodeNothingIsAdded) {
  const int datums = GisDatumList().Count();
  const int ellipsoids = GisEllipsoidList().Count();
  // The first keyset has values but no Code key; the second gives the code as "nil" and as an
  // empty string. Each gives nullptr and adds nothing.
  for (const char* keys : {"Datum.Delta.X=5\nEllipsoid.SemiMajor=6000000\n", "Datum.Code=nil\nEllipsoid.Code=\n"}) {
    auto ini = IniOf(keys);
    EXPECT_EQ(TGIS_DatumList::ReadFromIni(*ini), nullptr);
    EXPECT_EQ(TGIS_EllipsoidList::ReadFromIni(*ini), nullptr);
  }
  EXPECT_EQ(GisDatumList().Count(), datums);
  EXPECT_EQ(GisEllipsoidList().Count(), ellipsoids);
}

TEST(CsIniDatums, FileDatumsAndTheirMethod) {
  // No rotations: three parameters, with the box as given (none given: a box
  // of one point at 0, 0).
  auto plain = IniOf("Datum.Code=FILE_BOXLESS\nDatum.Ellipsoid=CC\nDatum.Delta.X=10\nDatum.Sigma.X=3\n");
  // For this new code the reader returns nullptr, yet the datum is registered, as the lookup below
  // shows.
  EXPECT_EQ(TGIS_DatumList::ReadFromIni(*plain), nullptr);
  const TGIS_Datum* boxless = GisDatumList().FindByCode("FILE_BOXLESS");
  ASSERT_NE(boxless, nullptr);
  // Without rotation keys the datum uses the Molodensky method with the file's delta and sigma.
  EXPECT_EQ(boxless->Method, gisDatumMethodMolodensky);
  EXPECT_EQ(boxless->DeltaX, 10);
  EXPECT_EQ(boxless->SigmaX, 3);
  TGIS_Point3 out;
  // With no validity keys the area is the single point at 0, 0. That point converts, while a point
  // a thousandth of a radian away is refused with an exception.
  EXPECT_NO_THROW(boxless->GeodeticToWGS84({0, 0, 0}, out));
  EXPECT_THROW(boxless->GeodeticToWGS84({0.001, 0, 0}, out), EGIS_Exception);

  // A rotation makes it a seven-parameter datum, valid everywhere.
  auto rotated = IniOf("Datum.Code=FILE_ROTATED\nDatum.Ellipsoid=IN\nDatum.Rotation.Z=0.5\nDatum.Scale=1e-6\n"
                       "Datum.Validity.XMin=1\nDatum.Validity.XMax=2\n");
  TGIS_DatumList::ReadFromIni(*rotated);
  // Looked up in lower case: code lookup ignores case.
  const TGIS_Datum* seven = GisDatumList().FindByCode("file_rotated");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->Method, gisDatumMethodHelmert);
  // The rotation is read in arc-seconds and stored in radians, so 0.5 is divided by the number of
  // arc-seconds in a radian.
  EXPECT_DOUBLE_EQ(seven->RotationZ, 0.5 / 206264.8062471);
  EXPECT_EQ(seven->Scale, 1e-6);
  // The file's XMin of 1 is not kept: a seven-parameter datum gets the whole longitude range
  // starting at -π, so a point at longitude -2 converts.
  EXPECT_EQ(seven->Validity.XMin, -kPi);
  EXPECT_NO_THROW(seven->GeodeticToWGS84({-2, 0.5, 0}, out));

  // A later file datum may name a file ellipsoid read just before it.
  auto both = IniOf("Ellipsoid.Code=FILE_ELL\nEllipsoid.SemiMajor=6378000\nEllipsoid.Flattering=0.003\n"
                    "Datum.Code=FILE_ON_ELL\nDatum.Ellipsoid=FILE_ELL\nDatum.Validity.YMin=-90\n"
                    "Datum.Validity.YMax=90\nDatum.Validity.XMin=-180\nDatum.Validity.XMax=180\n");
  // The ellipsoid reader must run first, because the datum names FILE_ELL, which is only in the
  // list once it has been read.
  TGIS_EllipsoidList::ReadFromIni(*both);
  TGIS_DatumList::ReadFromIni(*both);
  EXPECT_EQ(GisDatumList().FindByCode("FILE_ON_ELL")->GetEllipsoid(), GisEllipsoidList().FindByCode("FILE_ELL"));
}

TEST(CsIniDatums, WritingWGS84) {
  auto ini = IniOf("");
  TGIS_DatumList::WriteToIni(*ini, "WGE");
  // Every key is written, in this fixed order, even zero rotations and sigmas.
  EXPECT_EQ(KeysInOrder(*ini),
            (std::vector<std::string>{"Datum.Code", "Datum.Description", "Datum.Ellipsoid", "Datum.Delta.X",
                                      "Datum.Delta.Y", "Datum.Delta.Z", "Datum.Sigma.X", "Datum.Sigma.Y",
                                      "Datum.Sigma.Z", "Datum.Rotation.X", "Datum.Rotation.Y", "Datum.Rotation.Z",
                                      "Datum.Validity.YMin", "Datum.Validity.YMax", "Datum.Validity.XMin",
                                      "Datum.Validity.XMax", "Datum.Scale"}));
  EXPECT_EQ(Raw(*ini, "Datum.Code"), "WGE");
  EXPECT_EQ(Raw(*ini, "Datum.Ellipsoid"), "WE");
  EXPECT_EQ(Raw(*ini, "Datum.Rotation.X"), "0");
  // Validity is written in degrees, and these whole values appear without a fractional part.
  EXPECT_EQ(Raw(*ini, "Datum.Validity.XMin"), "-180");
  EXPECT_EQ(Raw(*ini, "Datum.Validity.XMax"), "180");
  EXPECT_EQ(Raw(*ini, "Datum.Validity.YMin"), "-90");
  EXPECT_EQ(Raw(*ini, "Datum.Validity.YMax"), "90");
  EXPECT_EQ(Raw(*ini, "Datum.Scale"), "1");

  // Unknown codes write nothing at all, not even the code key.
  auto none = IniOf("");
  TGIS_DatumList::WriteToIni(*none, "NO_SUCH_DATUM");
  TGIS_EllipsoidList::WriteToIni(*none, "NO_SUCH_ELLIPSOID");
  EXPECT_TRUE(KeysInOrder(*none).empty());
}

TEST(CsIniDatums, WrittenEntriesReadBackTheSame) {
  // What one process writes, another reads: simulated by reading the keys
  // back under a new code.
  GisEllipsoidList().AddEllipsoid("RT_ELL_A", "round trip", 6377000.5, 299.5);
  // RT_DAT_A is a three-parameter datum with a validity box and RT_DAT_B a seven-parameter one.
  // Both sit on RT_ELL_A, so the copies must name the same ellipsoid.
  GisDatumList().AddDatum(gisDatumMethodMolodensky, "RT_DAT_A", "three", "RT_ELL_A", -12.5, 4, 130, 5, 88, 6, 10, 50,
                          -20, 35);
  GisDatumList().AddDatum(gisDatumMethodHelmert, "RT_DAT_B", "seven", "RT_ELL_A", 446, -99, 544, -0.945, -0.261,
                          0.435, -2.08927e-5);

  auto ini = IniOf("");
  TGIS_EllipsoidList::WriteToIni(*ini, "RT_ELL_A");
  EXPECT_EQ(KeysInOrder(*ini), (std::vector<std::string>{"Ellipsoid.Code", "Ellipsoid.Description",
                                                         "Ellipsoid.SemiMajor", "Ellipsoid.Flattering"}));
  // Renaming the code makes the reader register a new entry; with the original code it would
  // return the existing entry unchanged.
  ini->WriteString("Ellipsoid.Code", "RT_ELL_B");
  TGIS_EllipsoidList::ReadFromIni(*ini);
  const TGIS_Ellipsoid* a = GisEllipsoidList().FindByCode("RT_ELL_A");
  const TGIS_Ellipsoid* b = GisEllipsoidList().FindByCode("RT_ELL_B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Description, "round trip");
  EXPECT_EQ(b->SemiMajor, a->SemiMajor);
  // The flattening passes through text, so values derived from it are compared with tolerances
  // that fit their size: metres for the semi-minor axis, tiny fractions for flattening and
  // eccentricity squared.
  EXPECT_NEAR(static_cast<double>(b->Flattening), static_cast<double>(a->Flattening), 1e-17);
  EXPECT_NEAR(static_cast<double>(b->SemiMinor), static_cast<double>(a->SemiMinor), 1e-8);
  EXPECT_NEAR(static_cast<double>(b->Eccentricity2), static_cast<double>(a->Eccentricity2), 1e-16);

  for (const char* code : {"RT_DAT_A", "RT_DAT_B"}) {
    auto keys = IniOf("");
    TGIS_DatumList::WriteToIni(*keys, code);
    const std::string copy = std::string(code) + "_COPY";
    keys->WriteString("Datum.Code", copy);
    TGIS_DatumList::ReadFromIni(*keys);
    const TGIS_Datum* x = GisDatumList().FindByCode(code);
    const TGIS_Datum* y = GisDatumList().FindByCode(copy);
    ASSERT_NE(y, nullptr) << copy;
    EXPECT_EQ(y->Method, x->Method) << code;
    EXPECT_EQ(y->Ellipsoid, x->Ellipsoid) << code;
    EXPECT_EQ(y->Description, x->Description) << code;
    // Member pointers walk the numeric fields. The tolerance grows with the value: about 5.45e-12
    // for a delta of 544, but about 1e-14 for a scale of -2.08927e-5.
    for (auto field : {&TGIS_Datum::DeltaX, &TGIS_Datum::DeltaY, &TGIS_Datum::DeltaZ, &TGIS_Datum::SigmaX,
                       &TGIS_Datum::SigmaZ, &TGIS_Datum::RotationX, &TGIS_Datum::RotationZ, &TGIS_Datum::Scale})
      EXPECT_NEAR(y->*field, x->*field, 1e-14 * (1 + std::fabs(x->*field))) << code;
    // Validity is written in degrees and read back in radians, so only rounding may differ.
    EXPECT_NEAR(y->Validity.XMin, x->Validity.XMin, 1e-15) << code;
    EXPECT_NEAR(y->Validity.YMax, x->Validity.YMax, 1e-15) << code;
  }
}

TEST(CsIniDatums, UnusableEllipsoidIsRefused) {
  const int before = GisEllipsoidList().Count();
  // Refused cases: no semi-major axis, a zero or negative semi-major axis, a flattening of 1 and a
  // negative flattening.
  for (const char* keys : {"Ellipsoid.Code=BAD_ELL\nEllipsoid.Flattering=0.003\n",
                           "Ellipsoid.Code=BAD_ELL\nEllipsoid.SemiMajor=0\n",
                           "Ellipsoid.Code=BAD_ELL\nEllipsoid.SemiMajor=-6378137\n",
                           "Ellipsoid.Code=BAD_ELL\nEllipsoid.SemiMajor=6378137\nEllipsoid.Flattering=1\n",
                           "Ellipsoid.Code=BAD_ELL\nEllipsoid.SemiMajor=6378137\nEllipsoid.Flattering=-0.1\n"}) {
    auto ini = IniOf(keys);
    ExpectIniParamsError([&] { TGIS_EllipsoidList::ReadFromIni(*ini); });
  }
  // None of the refusals added an entry.
  EXPECT_EQ(GisEllipsoidList().Count(), before);

  // A flattening of 0 (or none) is a sphere.
  auto sphere = IniOf("Ellipsoid.Code=FILE_SPHERE\nEllipsoid.SemiMajor=6371000\n");
  TGIS_EllipsoidList::ReadFromIni(*sphere);
  const TGIS_Ellipsoid* e = GisEllipsoidList().FindByCode("FILE_SPHERE");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->SemiMinor, 6371000);
  EXPECT_EQ(e->Eccentricity2, 0);
  TGIS_Point3 xyz, back;
  e->GeodeticToGeocentric({0.3, 0.6, 10}, xyz);
  e->GeocentricToGeodetic(xyz, back);
  EXPECT_NEAR(back.Y, 0.6, 1e-9);
}

// ---------------------------------------------------------------------------
// Projections

TEST(CsIniProjections, CodeMissingEmptyNilOrUnknownGivesNothing) {
  // A missing code key, an empty code, "nil" and an unknown code all give nullptr.
  for (const char* keys : {"Projection.Datum=NAS-C\n", "Projection.Code=\n", "Projection.Code=nil\n",
                           "Projection.Code=XYZ\n"}) {
    auto ini = IniOf(keys);
    EXPECT_EQ(TGIS_ProjectionList::ReadFromIni(*ini), nullptr) << keys;
  }
}

TEST(CsIniProjections, EachReaderGetsItsOwnCopy) {
  // Two layers in different zones: each keeps its own parameters and the
  // registry's object is not touched.
  const TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode("MER");
  // The lower-case code and datum are accepted. The second file has no datum key, so it gets the
  // default datum.
  auto first = IniOf("Projection.Code=mer\nProjection.Datum=nas-c\nProjection.CentralMeridian=-1.5\n");
  auto second = IniOf("Projection.Code=MER\nProjection.CentralMeridian=0.25\nProjection.FalseEasting=500000\n");
  // Each read returns its own object, which is neither the prototype nor the other read's object.
  auto a = TGIS_ProjectionList::ReadFromIni(*first);
  auto b = TGIS_ProjectionList::ReadFromIni(*second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), prototype);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->GetCode(), "MER");
  EXPECT_EQ(a->Parameters().CentralMeridian, -1.5);
  EXPECT_EQ(a->GetDatum()->Code, "NAS-C");
  EXPECT_EQ(b->Parameters().CentralMeridian, 0.25);
  EXPECT_EQ(b->Parameters().FalseEasting, 500000);
  EXPECT_EQ(b->GetDatum()->Code, "WGE");
  // The prototype keeps its defaults after both reads.
  EXPECT_EQ(prototype->Parameters().CentralMeridian, 0);
  EXPECT_EQ(prototype->GetDatum()->Code, "WGE");
}

TEST(CsIniProjections, MissingKeysKeepTheHoldersValues) {
  auto first = IniOf("Projection.Code=MER\nProjection.Datum=EUR-M\nProjection.OriginLatitude=0.5\n"
                     "Projection.FalseNorthing=-100\n");
  auto mine = TGIS_ProjectionList::ReadFromIni(*first);
  ASSERT_NE(mine, nullptr);

  // Only the code: everything as the holder had it.
  auto codeOnly = IniOf("Projection.Code=MER\n");
  // When the holder has the same code, the holder's datum and parameters are the starting point
  // and the keys override them. A new object is returned, so the holder itself is left unmodified.
  auto same = TGIS_ProjectionList::ReadFromIni(*codeOnly, mine.get());
  EXPECT_EQ(same->GetDatum()->Code, "EUR-M");
  EXPECT_EQ(same->Parameters().OriginLatitude, 0.5);
  EXPECT_EQ(same->Parameters().FalseNorthing, -100);
  EXPECT_EQ(same->Parameters().ScaleFactor, mine->Parameters().ScaleFactor);

  // A second file overrides only what it names.
  auto later = IniOf("Projection.Code=MER\nProjection.FalseNorthing=nil\nProjection.FalseEasting=7\n");
  // "nil" counts as a missing key, so FalseNorthing keeps -100 while FalseEasting becomes 7.
  auto merged = TGIS_ProjectionList::ReadFromIni(*later, mine.get());
  EXPECT_EQ(merged->Parameters().FalseEasting, 7);
  EXPECT_EQ(merged->Parameters().FalseNorthing, -100);
  EXPECT_EQ(mine->Parameters().FalseEasting, 0);  // the holder's object itself is not changed

  // A holder of another code starts from the prototype.
  auto other = TGIS_ProjectionList::ReadFromIni(*codeOnly, GisProjectionList().FindByCode("GED"));
  EXPECT_EQ(other->Parameters().OriginLatitude, 0);
}

TEST(CsIniProjections, BadKeysRaiseIniParamsError) {
  auto mer = GisProjectionList().FindByCode("MER")->Clone();
  // A zero semi-major axis gives a datum on which nothing can be projected.
  GisEllipsoidList().AddEllipsoid("ZERO_AXIS_INI", "degenerate", 0, 300);
  GisDatumList().AddDatum(gisDatumMethodMolodensky, "ZERO_AXIS_INI", "degenerate", "ZERO_AXIS_INI");
  // Both keysets fail: one names an unknown datum, the other an unusable one. The first also
  // carries FalseEasting 9, which must not be applied.
  for (const char* keys : {"Projection.Code=MER\nProjection.Datum=NO_SUCH_DATUM\nProjection.FalseEasting=9\n",
                           "Projection.Code=MER\nProjection.Datum=ZERO_AXIS_INI\n"}) {
    auto ini = IniOf(keys);
    ExpectIniParamsError([&] { TGIS_ProjectionList::ReadFromIni(*ini, mer.get()); });
    // The read is all or nothing: mer keeps both its datum and its false easting.
    EXPECT_EQ(mer->GetDatum()->Code, "WGE");
    EXPECT_EQ(mer->Parameters().FalseEasting, 0);
  }
  // The keys of another projection, read into this one.
  auto wrongCode = IniOf("Projection.Code=GED\n");
  // ReadParamsFromIni on a MER object refuses keys whose code is GED.
  ExpectIniParamsError([&] { mer->ReadParamsFromIni(*wrongCode); });
}

TEST(CsIniProjections, KeysThatAreNoFiniteNumberKeepTheCurrentValues) {
  // The float reader gives the default for them, so no file can bring a
  // parameter that is not a finite number.
  auto mine = GisProjectionList().FindByCode("MER")->Clone();
  // As the checks below show, this list sets central meridian 0.25, origin latitude 0.5, false
  // easting 1000 and false northing 2000.
  mine->SetParameters({0, 0.25, 0.5, 1000, 2000});
  // Not-a-number, negative infinity, the overflowing 1e999 and mixed-case NaN each read as the
  // default, which is the current value.
  auto ini = IniOf("Projection.Code=MER\nProjection.FalseEasting=nan\nProjection.FalseNorthing=-INF\n"
                   "Projection.CentralMeridian=1e999\nProjection.OriginLatitude=NaN\n");
  auto read = TGIS_ProjectionList::ReadFromIni(*ini, mine.get());
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->IsUsable());
  EXPECT_EQ(read->Parameters().CentralMeridian, 0.25);
  EXPECT_EQ(read->Parameters().OriginLatitude, 0.5);
  EXPECT_EQ(read->Parameters().FalseEasting, 1000);
  EXPECT_EQ(read->Parameters().FalseNorthing, 2000);
}

namespace {

// Mercator whose Prepare fails in ways that are no fault of the keys.
class TBrokenMercator : public TGIS_ProjectionMercator {
 public:
  // Chooses what Prepare throws after the base preparation has run.
  enum { kNone, kMemory, kAssertion } failure = kNone;

 protected:
  void Prepare() override {
    // The base preparation runs first, so each failure comes from a fully prepared state.
    TGIS_ProjectionMercator::Prepare();
    if (failure == kMemory) throw std::bad_alloc();
    if (failure == kAssertion) ORV_ASSERT(false, "broken on purpose");
  }
};

}  // namespace

TEST(CsIniProjections, OnlyRefusalsBecomeTheIniError) {
  auto ini = IniOf("Projection.Code=MER\nProjection.FalseEasting=5\n");
  TBrokenMercator broken;
  broken.failure = TBrokenMercator::kMemory;
  // An allocation failure passes through as itself, not as the INI error, and leaves the object
  // unusable.
  EXPECT_THROW(broken.ReadParamsFromIni(*ini), std::bad_alloc);
  EXPECT_FALSE(broken.IsUsable());
  broken.failure = TBrokenMercator::kAssertion;
  // An assertion failure also passes through unchanged.
  EXPECT_THROW(broken.ReadParamsFromIni(*ini), EAssertionFailed);
  broken.failure = TBrokenMercator::kNone;
  // Without a failure the same keys are accepted, and the object becomes usable again with false
  // easting 5.
  EXPECT_NO_THROW(broken.ReadParamsFromIni(*ini));
  EXPECT_TRUE(broken.IsUsable());
  EXPECT_EQ(broken.Parameters().FalseEasting, 5);
}

TEST(CsIniProjections, WrittenKeysReadBack) {
  auto mer = GisProjectionList().FindByCode("MER")->Clone();
  mer->SetDatum(GisDatumList().FindByCode("TOY-M"));
  TGIS_ProjectionParameters p;
  p.CentralMeridian = 4;
  p.OriginLatitude = 0.625;
  p.FalseEasting = 1500.25;
  p.FalseNorthing = -2000.5;
  // Mercator derives its scale factor from the origin latitude, so 3 is not what gets stored; the
  // read-back is compared with mer's stored value.
  p.ScaleFactor = 3;
  mer->SetParameters(p);

  auto ini = IniOf("");
  TGIS_ProjectionList::WriteToIni(*ini, mer.get());
  EXPECT_EQ(KeysInOrder(*ini),
            (std::vector<std::string>{"Projection.Code", "Projection.Datum", "Projection.CentralMeridian",
                                      "Projection.OriginLatitude", "Projection.FalseEasting",
                                      "Projection.FalseNorthing", "Projection.StandardParalell_1",
                                      "Projection.StandardParalell_2", "Projection.Zone", "Projection.ScaleFactor",
                                      "Projection.LongitudeOfCenter", "Projection.LatitudeOfCenter",
                                      "Projection.Azimuth", "Projection.LongitudeOfPoint_1",
                                      "Projection.LatitudeOfPoint_1", "Projection.LongitudeOfPoint_2",
                                      "Projection.LatitudeOfPoint_2"}));
  EXPECT_EQ(Raw(*ini, "Projection.Code"), "MER");
  EXPECT_EQ(Raw(*ini, "Projection.Datum"), "TOY-M");
  // Zone is written as "0" for Mercator.
  EXPECT_EQ(Raw(*ini, "Projection.Zone"), "0");
  // The meridian as stored: 4 - 2π.
  EXPECT_NEAR(std::stod(Raw(*ini, "Projection.CentralMeridian")), 4 - 2 * kPi, 1e-14);

  auto back = TGIS_ProjectionList::ReadFromIni(*ini);
  ASSERT_NE(back, nullptr);
  // The datum is looked up by code, so the read-back points to the very same catalogue entry.
  EXPECT_EQ(back->GetDatum(), mer->GetDatum());
  EXPECT_NEAR(back->Parameters().CentralMeridian, mer->Parameters().CentralMeridian, 1e-14);
  EXPECT_EQ(back->Parameters().OriginLatitude, 0.625);
  EXPECT_EQ(back->Parameters().FalseEasting, 1500.25);
  EXPECT_EQ(back->Parameters().FalseNorthing, -2000.5);
  EXPECT_NEAR(back->Parameters().ScaleFactor, mer->Parameters().ScaleFactor, 1e-15);
  TGIS_Point3 p1, p2;
  // Both objects must project the point to within a micrometre.
  mer->Project({0.1, 0.7, 0}, p1);
  back->Project({0.1, 0.7, 0}, p2);
  EXPECT_NEAR(p1.X, p2.X, 1e-6);
  EXPECT_NEAR(p1.Y, p2.Y, 1e-6);

  // Nothing: an empty code, the other keys stay as they were.
  TGIS_ProjectionList::WriteToIni(*ini, nullptr);
  EXPECT_EQ(Raw(*ini, "Projection.Code"), "");
  EXPECT_EQ(Raw(*ini, "Projection.Datum"), "TOY-M");
  EXPECT_EQ(TGIS_ProjectionList::ReadFromIni(*ini), nullptr);
}
