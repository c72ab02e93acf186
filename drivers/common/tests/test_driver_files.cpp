#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <vector>

#include "drivers/common/driver_files.h"
#include "drivers/common/tests/driver_fixture.h"
#include "platform/codec.h"

namespace kqb {
namespace {

using test::ReadAll;
using test::TempFolders;
using test::WriteAll;

// ---------------------------------------------------------------------------------------------- writers

TEST(DriverFileWriters, ResponsivityTableFormatsAreByteExact) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> f = {0.5, 1.234567, 2.5, 0, nan, 0.000004};
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%8.5f", " 0.50000\r\n 1.23457\r\n 2.00000\r\n 0.00000\r\n 0.00000\r\n 0.00000\r\n"},
      {"%.15f",
       "0.500000000000000\r\n1.234567000000000\r\n2.000000000000000\r\n0.000000000000000\r\n0.000000000000000\r\n"
       "0.000004000000000\r\n"},
      {kStandardLampResponsivityFormat,
       "0.50000000\r\n1.23456700\r\n2.00000000\r\n0.00000000\r\n0.00000000\r\n0.00000400\r\n"},
  };
  TempFolders t;
  for (const auto& c : cases) {
    const auto path = t.exe() / "Scalib_CIE.txt";
    ASSERT_TRUE(WriteResponsivityFile(path, f, c.format)) << c.format;
    EXPECT_EQ(ReadAll(path), c.expected) << c.format;
  }
}

TEST(DriverFileWriters, ResponsivityTableReplacesAFileOfOtherCase) {
  TempFolders t;
  WriteAll(t.exe() / "scalib_CIE.txt", "1\r\n");
  const std::vector<double> f(2040, 0.75);
  ASSERT_TRUE(WriteResponsivityFile(t.exe() / "Scalib_CIE.txt", f, "%8.5f"));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(t.exe())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "one table, whatever the case of its name";
  const auto table = ReadResponsivityFile(t.exe() / "Scalib_CIE.txt");
  EXPECT_EQ(table.lines, 2040);
  EXPECT_DOUBLE_EQ(table.f[2040], 0.75);
}

TEST(DriverFileWriters, DarkSpectrumFile) {
  std::vector<double> v(2048, 3.0);
  v[0] = -1;
  v[1] = -0.0;
  v[2] = 12.345678;
  v[3] = 100000;
  v[4] = std::numeric_limits<double>::infinity();
  v[5] = std::numeric_limits<double>::quiet_NaN();
  v[2041] = 7;
  v[2042] = 99;  // beyond the 2042 lines
  std::string expected = "0.00000\r\n0.00000\r\n12.34568\r\n100000.00000\r\n0.00000\r\n0.00000\r\n";
  for (int i = 6; i <= 2040; ++i) expected += "3.00000\r\n";
  expected += "7.00000\r\n";  // line 2042, the last one
  const std::string text = FormatDarkSpectrum(v);
  EXPECT_EQ(text, expected);

  TempFolders t;
  ASSERT_TRUE(WriteDarkSpectrumFile(t.dir() / DarkFileName(100), v));
  EXPECT_EQ(ReadAll(t.dir() / "time_100.jf"), text);
}

TEST(DriverFileWriters, DarkFileNamesAndBands) {
  EXPECT_EQ(DarkFileName(10), "time_10.jf");
  EXPECT_EQ(DarkFileName(2400), "time_2400.jf");
  const std::pair<int, int> bands[] = {{0, 10},     {10, 10},     {11, 25},     {25, 25},     {26, 50},
                                       {100, 100},  {101, 200},   {400, 400},   {401, 800},   {800, 800},
                                       {801, 1200}, {1200, 1200}, {1201, 2400}, {60000, 2400}};
  for (auto [t, band] : bands) EXPECT_EQ(DarkBandTime(t), band) << t;
}

TEST(DriverFileWriters, GeneralNumberText) {
  const std::pair<double, const char*> cases[] = {
      {static_cast<double>(0.1f), "0.100000001490116"},
      {1, "1"},
      {2.5, "2.5"},
      {-0.25, "-0.25"},
      {0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {static_cast<double>(1234.5f), "1234.5"},
      {0.00001, "0.00001"},
      {3.5e-7, "3.5E-7"},
      {-1.25e-12, "-1.25E-12"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {100, "100"},
      {0.01, "0.01"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(FormatGeneral15(v), text) << v;
}

TEST(DriverFileWriters, NumberTextsIgnoreTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(FormatGeneral15(2.5), "2.5");
  EXPECT_EQ(FormatResponsivityTable(std::vector<double>{1.5}, "%8.5f"), " 1.50000\r\n");
  EXPECT_EQ(FormatDarkSpectrum(std::vector<double>{1.5}), "1.50000\r\n");
  TempFolders t;
  std::string table;
  for (int i = 0; i < 2040; ++i) table += "1.5\r\n";
  WriteAll(t.exe() / "Scalib_CIE.txt", table);
  EXPECT_DOUBLE_EQ(ReadResponsivityFile(t.exe() / "Scalib_CIE.txt").f[1], 1.5);
  std::setlocale(LC_ALL, saved.c_str());
}

// ---------------------------------------------------------------------------------------------- readers

TEST(SensitiveFile, ReadsCoefficientsDeviceAndFullScale) {
  struct Case {
    const char* desc;
    std::string text;
    bool readSaturation;
    int saturationDefault;
    int expectedSaturation;
    int expectedId;
    std::string expectedText;
  };
  const std::string six = "1100\r\n-0.4\r\n1e-6\r\n0\r\n0\r\n0\r\n";
  const std::vector<Case> cases = {
      {"eight lines", six + "7\r\n30000\r\n", true, 36660, 30000, 7, "7"},
      {"seven lines, halvex", six + "7\r\n", true, 36660, 36660, 7, "7"},
      {"seven lines, ledtormix", six + "7\r\n", true, 20000, 20000, 7, "7"},
      {"line 8 zero", six + "7\r\n0\r\n", true, 20000, 36660, 7, "7"},
      {"trailing blank lines", six + "7\r\n30000\r\n\r\n  \r\n", true, 36660, 30000, 7, "7"},
      {"LF line ends", "1100\n-0.4\n1e-6\n0\n0\n0\n7\n30000\n", true, 36660, 30000, 7, "7"},
      {"blanks around values, line 7 kept as written", " 1100 \r\n-0.4\r\n1e-6\r\n0\r\n0\r\n0\r\n12 \r\n30000\r\n",
       true, 36660, 30000, 12, "12 "},
      {"lines after the eighth ignored", six + "7\r\n30000\r\ngarbage\r\n", true, 36660, 30000, 7, "7"},
      {"line 8 not read for the USB build", six + "7\r\nnot a count\r\n", false, 36660, 36660, 7, "7"},
  };
  TempFolders t;
  for (const auto& c : cases) {
    WriteAll(t.exe() / "Sensitive.txt", c.text);
    SensitiveData d;
    ASSERT_NO_THROW(d = ReadSensitiveFile(t.exe() / "Sensitive.txt", c.readSaturation, c.saturationDefault)) << c.desc;
    EXPECT_DOUBLE_EQ(d.coeffs[0], 1100) << c.desc;
    EXPECT_DOUBLE_EQ(d.coeffs[1], -0.4) << c.desc;
    EXPECT_DOUBLE_EQ(d.coeffs[2], 1e-6) << c.desc;
    EXPECT_EQ(d.saturationCount, c.expectedSaturation) << c.desc;
    EXPECT_EQ(d.deviceId, c.expectedId) << c.desc;
    EXPECT_EQ(d.deviceText, c.expectedText) << c.desc;
    EXPECT_EQ(StandardLampFileName(d.deviceText).string(), c.expectedText + ".kqbsp") << c.desc;
  }
  // The file's GBK text becomes a UTF-8 file name.
  EXPECT_EQ(StandardLampFileName(Utf8ToGbk("灯12")).string(), "灯12.kqbsp");
  SensitiveData line;
  line.coeffs = {1100, -0.4, 0, 0, 0, 0};
  EXPECT_DOUBLE_EQ(line.Lambda(2), 1099.2);
}

TEST(SensitiveFile, DamagedFilesFail) {
  const std::string six = "1100\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"a coefficient that is not a number", "1100\r\n-0.4\r\nabc\r\n0\r\n0\r\n0\r\n7\r\n"},
      {"a decimal comma", "1100\r\n-0,4\r\n0\r\n0\r\n0\r\n0\r\n7\r\n"},
      {"device number with a fraction", six + "1.5\r\n"},
      {"full-scale count not whole", six + "7\r\n36660.5\r\n"},
      {"full-scale count below 0", six + "7\r\n-100\r\n"},
      {"only six lines", six},
      {"a blank line among the coefficients", "1100\r\n\r\n0\r\n0\r\n0\r\n0\r\n7\r\n"},
      {"empty file", ""},
  };
  TempFolders t;
  for (const auto& [desc, text] : cases) {
    WriteAll(t.exe() / "Sensitive.txt", text);
    EXPECT_THROW(ReadSensitiveFile(t.exe() / "Sensitive.txt", true, 36660), DriverFileError) << desc;
  }
  EXPECT_THROW(ReadSensitiveFile(t.exe() / "missing.txt", true, 36660), DriverFileError);
}

TEST(ResponsivityFile, ReadsTheTablesTheCalibrationsWriteAndZeroesTheRest) {
  TempFolders t;
  const auto path = t.exe() / "Scalib_CIE.txt";
  // The responsivity calibrations' 2040 lines, LF or CR LF, a blank line at the end.
  WriteAll(path, " 0.50000\r\n 1.25000\n" + test::FlatResponsivity(2, 2038) + "\r\n");
  auto table = ReadResponsivityFile(path);
  EXPECT_EQ(table.lines, 2040);
  EXPECT_DOUBLE_EQ(table.f[1], 0.5);
  EXPECT_DOUBLE_EQ(table.f[2], 1.25);
  EXPECT_DOUBLE_EQ(table.f[2040], 2);
  EXPECT_EQ(table.f[2041], 0);
  EXPECT_EQ(table.f[2048], 0);
  // The standard-lamp calibration's 2048.
  WriteAll(path, test::FlatResponsivity(1.5, 2048));
  table = ReadResponsivityFile(path);
  EXPECT_EQ(table.lines, 2048);
  EXPECT_DOUBLE_EQ(table.f[2048], 1.5);
  // Found whatever the case of its name.
  WriteAll(t.exe() / "scalib_cie.TXT", test::FlatResponsivity(0.25, 2040));
  std::filesystem::remove(path);
  EXPECT_DOUBLE_EQ(ReadResponsivityFile(path).f[1], 0.25);
}

TEST(ResponsivityFile, RefusesATableOfAnotherLengthOrContentNamingTheFile) {
  TempFolders t;
  const auto path = t.exe() / "Scalib_CIE.txt";
  const struct {
    std::string text, says;
  } cases[] = {
      {"", "holds 0 factors"},
      {test::FlatResponsivity(1, 100), "holds 100 factors"},
      {test::FlatResponsivity(1, 1500), "holds 1500 factors"},  // a table cut short
      {test::FlatResponsivity(1, 2039), "holds 2039 factors"},
      {test::FlatResponsivity(1, 2048) + "3\r\n", "holds more than 2048 factors"},
      {test::FlatResponsivity(1, 2040) + "garbage\r\n", "line 2041 is not a number"},
      {"1\r\n\r\n" + test::FlatResponsivity(1, 2040), "line 2 is not a number"},
  };
  for (const auto& c : cases) {
    WriteAll(path, c.text);
    try {
      ReadResponsivityFile(path);
      ADD_FAILURE() << c.says << ": read";
    } catch (const DriverFileError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Scalib_CIE.txt"), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
  EXPECT_THROW(ReadResponsivityFile(t.exe() / "nothing.txt"), DriverFileError);
}

std::string LampText(const std::string& s1 = "1100.5", int dataKeys = kPixelCount, const std::string& d100 = "1") {
  std::string t = "[Sensitive]\r\ns1=" + s1 + "\r\ns2=-0.4\r\ns3=0\r\ns4=0\r\ns5=0\r\ns6=0\r\n[data]\r\n";
  for (int n = 1; n <= dataKeys; ++n)
    t += std::to_string(n + 1) + "=" + (n == 1 ? "0.9" : n == 2048 ? "1.1" : n == 99 ? d100 : "1") + "\r\n";
  return t + "[condition]\r\ntc=3000\r\n";
}

TEST(StandardLampFile, ReadsEveryValue) {
  TempFolders t;
  const auto path = t.dir() / "12 .kqbsp";
  WriteAll(path, LampText());
  const auto d = ReadStandardLampFile(path);
  EXPECT_DOUBLE_EQ(d.s[0], 1100.5);
  EXPECT_DOUBLE_EQ(d.s[1], -0.4);
  EXPECT_DOUBLE_EQ(d.s[2], 0);
  EXPECT_DOUBLE_EQ(d.data[1], 0.9);     // pixel 1 under key 2
  EXPECT_DOUBLE_EQ(d.data[2048], 1.1);  // pixel 2048 under key 2049
  EXPECT_EQ(d.tc, 3000);

  // A section the file does not hold: its defaults.
  WriteAll(path, "[Sensitive]\r\ns1=1100\r\ns2=-0.4\r\ns3=0\r\ns4=0\r\ns5=0\r\ns6=0\r\n");
  EXPECT_DOUBLE_EQ(ReadStandardLampFile(path).data[700], 1);
  const auto none = ReadStandardLampFile(t.dir() / "absent.kqbsp");
  EXPECT_DOUBLE_EQ(none.s[5], 1);
  EXPECT_DOUBLE_EQ(none.data[1], 1);
  EXPECT_EQ(none.tc, 2856);
}

TEST(StandardLampFile, ADamagedOrCutFileIsRefusedNamingTheKey) {
  TempFolders t;
  const auto path = t.dir() / "12 .kqbsp";
  const struct {
    std::string text, says;
  } cases[] = {
      {"", "12 .kqbsp holds neither [Sensitive] nor [data]"},
      {"garbage\r\n\x01\x02", "holds neither [Sensitive] nor [data]"},
      {"[Sensitive]\r\ns1=1100\r\ns2=-0.4\r\n", "has no [Sensitive] s3"},
      {LampText("abc"), "12 .kqbsp [Sensitive] s1 is not a number"},
      {LampText("1100.5", 1000), "has no [data] 1002"},  // cut after pixel 1000
      {LampText("1100.5", kPixelCount, "bad"), "[data] 100 is not a number"},
  };
  for (const auto& c : cases) {
    WriteAll(path, c.text);
    try {
      ReadStandardLampFile(path);
      ADD_FAILURE() << c.says << ": read";
    } catch (const DriverFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(FitFields, SevenCharacterFields) {
  struct Case {
    const char* desc;
    const char* text;
    int count;
    std::vector<double> values;
  } cases[] = {
      {"three fields", "0.3123,0.3201,0.3355,", 3, {0.3123, 0.3201, 0.3355}},
      {"partial last field ignored", "0.3123,0.3201,0.33", 2, {0.3123, 0.3201}},
      {"short value padded with blanks", "0.31  ,0.4   ,", 2, {0.31, 0.4}},
      {"surrounding blanks stripped first", "   0.3123,0.3201,  ", 2, {0.3123, 0.3201}},
      {"empty", "", 0, {}},
  };
  for (const auto& c : cases) {
    std::array<double, 30> out{};
    EXPECT_EQ(ParseFitFields(c.text, out), c.count) << c.desc;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_DOUBLE_EQ(out[i], c.values[i]) << c.desc;
    for (std::size_t i = c.values.size(); i < 30; ++i) EXPECT_EQ(out[i], 0) << c.desc;
  }
  std::string many;
  for (int i = 0; i < 31; ++i) many += "0." + std::to_string(1000 + i) + ",";
  std::array<double, 30> out{};
  EXPECT_EQ(ParseFitFields(many, out), 30);
  EXPECT_DOUBLE_EQ(out[29], 0.1029);

  std::array<double, 30> bad{};
  EXPECT_THROW(ParseFitFields("0.3123,abcdef,0.3355,", bad), DriverFileError);
  EXPECT_DOUBLE_EQ(bad[0], 0.3123) << "values before the bad field are kept";
}

}  // namespace
}  // namespace kqb
