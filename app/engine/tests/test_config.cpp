// The configuration record against its settings files: defaults, every key, names in any case, damaged values,
// reloads with other position counts, the driver SetType rule and the writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/engine/config.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

// A scratch application folder per test; the settings files are written in GBK as a station keeps them.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("kqb_cfg_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    oldApp_ = AppPath();
    SetAppPath(dir_);
  }
  void TearDown() override {
    SetAppPath(oldApp_);
    fs::remove_all(dir_);
  }
  void Put(const std::string& name, const std::string& utf8) {
    std::ofstream(dir_ / name, std::ios::binary) << Utf8ToGbk(utf8);
  }
  std::string GetRaw(const std::string& name) { return ReadFileBytes(dir_ / name).value_or("<missing>"); }
  std::string Get(const std::string& name) { return GbkToUtf8(GetRaw(name)); }
  bool Exists(const std::string& name) { return fs::exists(dir_ / name); }
  void Load() { LoadConfig(cfg, bs, range, arrays); }

  fs::path dir_, oldApp_;
  TConfigPara cfg;
  TBiaoShi bs;
  TCoordRange range;
  TPositionArrays arrays;
};

TEST_F(ConfigTest, MissingFilesGiveEveryDefault) {
  Load();
  EXPECT_EQ(cfg.SetTypeUcore, 0) << "SetType";
  EXPECT_EQ(cfg.SetTypeTormix, 0) << "SetType";
  EXPECT_EQ(cfg.SetTypeHalvex, 0) << "SetType";
  EXPECT_EQ(range.xmin, static_cast<decltype(range.xmin)>(0)) << "xmin";
  EXPECT_EQ(range.xmax, static_cast<decltype(range.xmax)>(1)) << "xmax";
  EXPECT_EQ(range.ymin, static_cast<decltype(range.ymin)>(0)) << "ymin";
  EXPECT_EQ(range.ymax, static_cast<decltype(range.ymax)>(1)) << "ymax";
  EXPECT_EQ(cfg.switch_, 0) << "switch";
  EXPECT_EQ(cfg.Vfmin, static_cast<decltype(cfg.Vfmin)>(3.0)) << "Vfmin";
  EXPECT_EQ(cfg.vfmax, static_cast<decltype(cfg.vfmax)>(3.5)) << "vfmax";
  EXPECT_EQ(cfg.vfbin, 80) << "vfbin";
  EXPECT_EQ(cfg.ldloffset, static_cast<decltype(cfg.ldloffset)>(0)) << "ldloffset";
  EXPECT_EQ(cfg.Port2, 2) << "Port2";
  EXPECT_EQ(cfg.Port4, 4) << "Port4";
  EXPECT_EQ(cfg.ShiJian, static_cast<decltype(cfg.ShiJian)>(180)) << "ShiJian";
  EXPECT_EQ(cfg.shijian1, 50) << "shijian1";
  EXPECT_EQ(cfg.shijian2, 20) << "shijian2";
  EXPECT_EQ(cfg.shijian3, 4) << "shijian3";
  EXPECT_EQ(cfg.ConStr, "") << "ConStr";
  EXPECT_EQ(cfg.testdl, static_cast<decltype(cfg.testdl)>(20)) << "testdl";
  EXPECT_EQ(cfg.fdy, static_cast<decltype(cfg.fdy)>(5)) << "fdy";
  EXPECT_EQ(cfg.fandysezhi, 1) << "fandysezhi";
  EXPECT_EQ(cfg.sewen, static_cast<decltype(cfg.sewen)>(2000)) << "sewen";
  EXPECT_EQ(cfg.sewen2, static_cast<decltype(cfg.sewen2)>(2500)) << "sewen2";
  EXPECT_EQ(cfg.ciexmin, static_cast<decltype(cfg.ciexmin)>(0.3)) << "ciexmin";
  EXPECT_EQ(cfg.ciexmax, static_cast<decltype(cfg.ciexmax)>(0.3005)) << "ciexmax";
  EXPECT_EQ(cfg.cieymin, static_cast<decltype(cfg.cieymin)>(0.3)) << "cieymin";
  EXPECT_EQ(cfg.cieymax, static_cast<decltype(cfg.cieymax)>(0.3005)) << "cieymax";
  EXPECT_EQ(cfg.ldlmin, static_cast<decltype(cfg.ldlmin)>(0.1)) << "ldlmin";
  EXPECT_EQ(cfg.ldlmax, static_cast<decltype(cfg.ldlmax)>(0.5)) << "ldlmax";
  EXPECT_EQ(cfg.ifsewen, 1) << "ifsewen";
  EXPECT_EQ(cfg.ifciex, 0) << "ifciex";
  EXPECT_EQ(cfg.ifciey, 0) << "ifciey";
  EXPECT_EQ(cfg.ifldl, 0) << "ifldl";
  EXPECT_EQ(cfg.jifentime, 50) << "jifentime";
  EXPECT_EQ(cfg.guangputype, 1) << "guangputype";
  EXPECT_EQ(cfg.offsetzhu, static_cast<decltype(cfg.offsetzhu)>(0)) << "offsetzhu";
  EXPECT_EQ(cfg.offsetlm, static_cast<decltype(cfg.offsetlm)>(1)) << "offsetlm";
  EXPECT_EQ(cfg.offsetx, static_cast<decltype(cfg.offsetx)>(0)) << "offsetx";
  EXPECT_EQ(cfg.offsety, static_cast<decltype(cfg.offsety)>(0)) << "offsety";
  EXPECT_EQ(cfg.offsetfeng, static_cast<decltype(cfg.offsetfeng)>(0)) << "offsetfeng";
  EXPECT_EQ(cfg.offdianya, static_cast<decltype(cfg.offdianya)>(0)) << "offdianya";
  EXPECT_EQ(cfg.offdianya1, static_cast<decltype(cfg.offdianya1)>(0)) << "offdianya1";
  EXPECT_EQ(cfg.powermin, 40) << "powermin";
  EXPECT_EQ(cfg.powermax, 60) << "powermax";
  EXPECT_EQ(cfg.gtlmin, 5) << "gtlmin";
  EXPECT_EQ(cfg.tempsrc, 0) << "tempsrc";
  EXPECT_EQ(cfg.testtype, 0) << "testtype";
  EXPECT_EQ(cfg.sewenstand, static_cast<decltype(cfg.sewenstand)>(6000)) << "sewenstand";
  EXPECT_EQ(cfg.sewenpiancha, static_cast<decltype(cfg.sewenpiancha)>(500)) << "sewenpiancha";
  EXPECT_EQ(cfg.ciexstand, static_cast<decltype(cfg.ciexstand)>(0.3)) << "ciexstand";
  EXPECT_EQ(cfg.ciexpiancha, static_cast<decltype(cfg.ciexpiancha)>(0.003)) << "ciexpiancha";
  EXPECT_EQ(cfg.cieystand, static_cast<decltype(cfg.cieystand)>(0.3)) << "cieystand";
  EXPECT_EQ(cfg.cieypiancha, static_cast<decltype(cfg.cieypiancha)>(0.003)) << "cieypiancha";
  EXPECT_EQ(cfg.ldlstand, static_cast<decltype(cfg.ldlstand)>(5)) << "ldlstand";
  EXPECT_EQ(cfg.ldlpiancha, static_cast<decltype(cfg.ldlpiancha)>(0.1)) << "ldlpiancha";
  EXPECT_EQ(cfg.ifshowciex, 1) << "ifshowciex";
  EXPECT_EQ(cfg.ifshowciey, 1) << "ifshowciey";
  EXPECT_EQ(cfg.ifshowldl, 1) << "ifshowldl";
  EXPECT_EQ(cfg.showmoshi, 1) << "showmoshi";
  EXPECT_EQ(cfg.dianyuan, 1) << "dianyuan";
  EXPECT_EQ(cfg.xianya, static_cast<decltype(cfg.xianya)>(30)) << "xianya";
  EXPECT_EQ(cfg.spath, "") << "spath";
  EXPECT_EQ(cfg.zuhe, 1) << "zuhe";
  EXPECT_EQ(cfg.offra, static_cast<decltype(cfg.offra)>(0)) << "offra";
  EXPECT_EQ(cfg.off_ra, static_cast<decltype(cfg.off_ra)>(0)) << "off_ra";
  EXPECT_EQ(cfg.off_vf, static_cast<decltype(cfg.off_vf)>(0)) << "off_vf";
  EXPECT_EQ(cfg.geshi, 1) << "geshi";
  EXPECT_EQ(cfg.jifen_max, static_cast<decltype(cfg.jifen_max)>(8000)) << "jifen_max";
  EXPECT_EQ(cfg.AVG, 2) << "AVG";
  EXPECT_EQ(cfg.output_boolean, true) << "output_boolean";
  EXPECT_EQ(cfg.lmmax, static_cast<decltype(cfg.lmmax)>(1000)) << "lmmax";
  EXPECT_EQ(cfg.lmmin, static_cast<decltype(cfg.lmmin)>(1)) << "lmmin";
  EXPECT_EQ(cfg.ramax, static_cast<decltype(cfg.ramax)>(100)) << "ramax";
  EXPECT_EQ(cfg.ramin, static_cast<decltype(cfg.ramin)>(1)) << "ramin";
  EXPECT_EQ(cfg.lmstand, static_cast<decltype(cfg.lmstand)>(100)) << "lmstand";
  EXPECT_EQ(cfg.lmpiancha, static_cast<decltype(cfg.lmpiancha)>(5)) << "lmpiancha";
  EXPECT_EQ(cfg.rastand, static_cast<decltype(cfg.rastand)>(70)) << "rastand";
  EXPECT_EQ(cfg.rapiancha, static_cast<decltype(cfg.rapiancha)>(1)) << "rapiancha";
  EXPECT_EQ(cfg.iflm, 2) << "iflm";
  EXPECT_EQ(cfg.ifra, 1) << "ifra";
  EXPECT_EQ(cfg.ifshowlm, 2) << "ifshowlm";
  EXPECT_EQ(cfg.ifshowra, 1) << "ifshowra";
  EXPECT_EQ(cfg.powerrate, static_cast<decltype(cfg.powerrate)>(1)) << "powerrate";
  EXPECT_EQ(cfg.ifshowtc, 1) << "ifshowtc";
  EXPECT_EQ(cfg.ifshowr9, 2) << "ifshowr9";
  EXPECT_EQ(cfg.ifr9, 2) << "ifr9";
  EXPECT_EQ(cfg.r9max, static_cast<decltype(cfg.r9max)>(100)) << "r9max";
  EXPECT_EQ(cfg.r9min, static_cast<decltype(cfg.r9min)>(0)) << "r9min";
  EXPECT_EQ(cfg.r9stand, static_cast<decltype(cfg.r9stand)>(50)) << "r9stand";
  EXPECT_EQ(cfg.r9piancha, static_cast<decltype(cfg.r9piancha)>(10)) << "r9piancha";
  EXPECT_EQ(cfg.gglmax, static_cast<decltype(cfg.gglmax)>(100)) << "gglmax";
  EXPECT_EQ(cfg.gglmin, static_cast<decltype(cfg.gglmin)>(0)) << "gglmin";
  EXPECT_EQ(cfg.gglstand, static_cast<decltype(cfg.gglstand)>(50)) << "gglstand";
  EXPECT_EQ(cfg.gglpiancha, static_cast<decltype(cfg.gglpiancha)>(10)) << "gglpiancha";
  EXPECT_EQ(cfg.ifggl, 2) << "ifggl";
  EXPECT_EQ(cfg.ifshowggl, 2) << "ifshowggl";
  EXPECT_EQ(cfg.offr9, static_cast<decltype(cfg.offr9)>(0)) << "offr9";
  EXPECT_EQ(cfg.offggl, static_cast<decltype(cfg.offggl)>(1)) << "offggl";
  EXPECT_EQ(cfg.Language, "Chinese") << "Language";
  EXPECT_EQ(cfg.bj1, false) << "bj1";
  EXPECT_EQ(cfg.bj2, false) << "bj2";
  EXPECT_EQ(cfg.bj3, false) << "bj3";
  EXPECT_EQ(cfg.bj4, false) << "bj4";
  EXPECT_EQ(cfg.bj5, false) << "bj5";
  EXPECT_EQ(cfg.bj6, false) << "bj6";
  EXPECT_EQ(cfg.bj7, false) << "bj7";
  EXPECT_EQ(cfg.kldl, static_cast<decltype(cfg.kldl)>(1)) << "kldl";
  EXPECT_EQ(cfg.offdianliu, static_cast<decltype(cfg.offdianliu)>(0)) << "offdianliu";
  EXPECT_EQ(bs.xinghao, "") << "xinghao";
  EXPECT_EQ(bs.changshang, "") << "changshang";
  EXPECT_EQ(bs.wendu, "") << "wendu";
  EXPECT_EQ(bs.shidu, "") << "shidu";
  EXPECT_EQ(bs.renyuan, "") << "renyuan";
  EXPECT_EQ(bs.shijian, "") << "shijian";
  EXPECT_EQ(bs.jigou, "") << "jigou";
  EXPECT_EQ(bs.beizhu, "") << "beizhu";
  EXPECT_EQ(cfg.zhu, 20) << "zhu";
  EXPECT_EQ(cfg.fu, 20) << "fu";
  EXPECT_EQ(cfg.gongwei, "双") << "gongwei";
  EXPECT_EQ(cfg.ledtype, 1) << "ledtype";
  EXPECT_EQ(cfg.tempdb, 1) << "tempdb";
  EXPECT_EQ(cfg.testrow, 2) << "testrow";
  EXPECT_EQ(cfg.testnum, 20) << "testnum";
  EXPECT_EQ(cfg.testrow1, 2) << "testrow1";
  EXPECT_EQ(cfg.testnum1, 20) << "testnum1";
  EXPECT_EQ(cfg.num1, 20) << "num1";
  EXPECT_EQ(cfg.rak, static_cast<decltype(cfg.rak)>(1)) << "rak";
  EXPECT_FALSE(cfg.SetTypeUcoreFound || cfg.SetTypeTormixFound || cfg.SetTypeHalvexFound);
  EXPECT_EQ(cfg.AutoTime, 0);
  EXPECT_EQ(cfg.Monochrome, 0);
  // The arrays follow the default counts.
  EXPECT_EQ(cfg.RelayPlus.size(), 20u);
  EXPECT_EQ(arrays.Deputy.BinName.size(), 20u);
  EXPECT_FALSE(Exists("KQB7100.ini"));  // reading creates nothing
}

TEST_F(ConfigTest, EveryKeyReadsIntoItsOwnField) {
  Put("leducore.ini", "[leducore]\nSetType=1001\n");
  Put("ledtormix.ini", "[ledtormix]\nSetType=1002\n");
  Put("halvex.ini", "[halvex]\nSetType=1003\n");
  Put("KQB7100.ini",
      "[Dian]\nxmin=4.25\nxmax=5.25\nymin=6.25\nymax=7.25\nswitch=1008\nldloffset=12.25\ntestdl=20.25\n"
      "fdy=21.25\nfandysezhi=1022\nsewen=24.25\nsewen2=25.25\nciexmin=26.25\nciexmax=27.25\ncieymin=28.25\n"
      "cieymax=29.25\nldlmin=30.25\nldlmax=31.25\nifsewen=1032\nifciex=1033\nifciey=1034\nifldl=1035\n"
      "jifentime=1036\nguangputype=1037\noffsetzhu=38.25\noffsetlm=39.25\noffsetx=40.25\noffsety=41.25\n"
      "offsetfeng=42.25\noffdianya=43.25\noffdianya1=44.25\npowermin=1045\npowermax=1046\ngtlmin=1047\n"
      "tempsrc=1048\ntesttype=1049\nsewenstand=50.25\nsewenpiancha=51.25\nciexstand=52.25\n"
      "ciexpiancha=53.25\ncieystand=54.25\ncieypiancha=55.25\nldlstand=56.25\nldlpiancha=57.25\n"
      "ifshowciex=1058\nifshowciey=1059\nifshowldl=1060\nshowmoshi=1061\ndianyuan=1062\nxianya=63.25\n"
      "spath=文本64\nzuhe=1065\noffra=66.25\noff_ra=67.25\noff_vf=68.25\ngeshi=1069\njifen_max=70.25\n"
      "AVG=1071\noutput_boolean=0\nlmmax=73.25\nlmmin=74.25\nramax=75.25\nramin=76.25\nlmstand=77.25\n"
      "lmpiancha=78.25\nrastand=79.25\nrapiancha=80.25\niflm=1081\nifra=1082\nifshowlm=1083\n"
      "ifshowra=1084\npowerrate=85.25\nifshowtc=1086\nifshowr9=1087\nifr9=1088\nr9max=89.25\nr9min=90.25\n"
      "r9stand=91.25\nr9piancha=92.25\ngglmax=93.25\ngglmin=94.25\ngglstand=95.25\ngglpiancha=96.25\n"
      "ifggl=1097\nifshowggl=1098\noffr9=99.25\noffggl=100.25\nbj1=102\nbj2=103\nbj3=104\nbj4=105\n"
      "bj5=106\nbj6=107\nbj7=108\nkldl=109.25\noffdianliu=110.25\nzhu=119\nfu=120\ngongwei=文本121\n"
      "ledtype=1122\ntempdb=1123\ntestrow=1124\ntestnum=1125\ntestrow1=1126\ntestnum1=1127\nnum1=1128\n"
      "rak=129.25\n"
      "[FENXUAN]\nVfmin=9.25\nvfmax=10.25\nvfbin=1011\n"
      "[ComPort]\nPort2=1013\nPort4=1014\n"
      "[Other]\nShiJian=1015\nshijian1=1016\nshijian2=1017\nshijian3=1018\nLanguage=文本101\n"
      "[DataBase]\nConStr=文本19\n"
      "[Testsign]\nxinghao=文本111\nchangshang=文本112\nwendu=文本113\nshidu=文本114\nrenyuan=文本115\n"
      "shijian=文本116\njigou=文本117\nbeizhu=文本118\n");
  Load();
  EXPECT_EQ(cfg.SetTypeUcore, 1001) << "SetType";
  EXPECT_EQ(cfg.SetTypeTormix, 1002) << "SetType";
  EXPECT_EQ(cfg.SetTypeHalvex, 1003) << "SetType";
  EXPECT_EQ(range.xmin, static_cast<decltype(range.xmin)>(4.25)) << "xmin";
  EXPECT_EQ(range.xmax, static_cast<decltype(range.xmax)>(5.25)) << "xmax";
  EXPECT_EQ(range.ymin, static_cast<decltype(range.ymin)>(6.25)) << "ymin";
  EXPECT_EQ(range.ymax, static_cast<decltype(range.ymax)>(7.25)) << "ymax";
  EXPECT_EQ(cfg.switch_, 1008) << "switch";
  EXPECT_EQ(cfg.Vfmin, static_cast<decltype(cfg.Vfmin)>(9.25)) << "Vfmin";
  EXPECT_EQ(cfg.vfmax, static_cast<decltype(cfg.vfmax)>(10.25)) << "vfmax";
  EXPECT_EQ(cfg.vfbin, 1011) << "vfbin";
  EXPECT_EQ(cfg.ldloffset, static_cast<decltype(cfg.ldloffset)>(12.25)) << "ldloffset";
  EXPECT_EQ(cfg.Port2, 1013) << "Port2";
  EXPECT_EQ(cfg.Port4, 1014) << "Port4";
  EXPECT_EQ(cfg.ShiJian, 1015) << "ShiJian";
  EXPECT_EQ(cfg.shijian1, 1016) << "shijian1";
  EXPECT_EQ(cfg.shijian2, 1017) << "shijian2";
  EXPECT_EQ(cfg.shijian3, 1018) << "shijian3";
  EXPECT_EQ(cfg.ConStr, "文本19") << "ConStr";
  EXPECT_EQ(cfg.testdl, static_cast<decltype(cfg.testdl)>(20.25)) << "testdl";
  EXPECT_EQ(cfg.fdy, static_cast<decltype(cfg.fdy)>(21.25)) << "fdy";
  EXPECT_EQ(cfg.fandysezhi, 1022) << "fandysezhi";
  EXPECT_EQ(cfg.sewen, static_cast<decltype(cfg.sewen)>(24.25)) << "sewen";
  EXPECT_EQ(cfg.sewen2, static_cast<decltype(cfg.sewen2)>(25.25)) << "sewen2";
  EXPECT_EQ(cfg.ciexmin, static_cast<decltype(cfg.ciexmin)>(26.25)) << "ciexmin";
  EXPECT_EQ(cfg.ciexmax, static_cast<decltype(cfg.ciexmax)>(27.25)) << "ciexmax";
  EXPECT_EQ(cfg.cieymin, static_cast<decltype(cfg.cieymin)>(28.25)) << "cieymin";
  EXPECT_EQ(cfg.cieymax, static_cast<decltype(cfg.cieymax)>(29.25)) << "cieymax";
  EXPECT_EQ(cfg.ldlmin, static_cast<decltype(cfg.ldlmin)>(30.25)) << "ldlmin";
  EXPECT_EQ(cfg.ldlmax, static_cast<decltype(cfg.ldlmax)>(31.25)) << "ldlmax";
  EXPECT_EQ(cfg.ifsewen, 1032) << "ifsewen";
  EXPECT_EQ(cfg.ifciex, 1033) << "ifciex";
  EXPECT_EQ(cfg.ifciey, 1034) << "ifciey";
  EXPECT_EQ(cfg.ifldl, 1035) << "ifldl";
  EXPECT_EQ(cfg.jifentime, 1036) << "jifentime";
  EXPECT_EQ(cfg.guangputype, 1037) << "guangputype";
  EXPECT_EQ(cfg.offsetzhu, static_cast<decltype(cfg.offsetzhu)>(38.25)) << "offsetzhu";
  EXPECT_EQ(cfg.offsetlm, static_cast<decltype(cfg.offsetlm)>(39.25)) << "offsetlm";
  EXPECT_EQ(cfg.offsetx, static_cast<decltype(cfg.offsetx)>(40.25)) << "offsetx";
  EXPECT_EQ(cfg.offsety, static_cast<decltype(cfg.offsety)>(41.25)) << "offsety";
  EXPECT_EQ(cfg.offsetfeng, static_cast<decltype(cfg.offsetfeng)>(42.25)) << "offsetfeng";
  EXPECT_EQ(cfg.offdianya, static_cast<decltype(cfg.offdianya)>(43.25)) << "offdianya";
  EXPECT_EQ(cfg.offdianya1, static_cast<decltype(cfg.offdianya1)>(44.25)) << "offdianya1";
  EXPECT_EQ(cfg.powermin, 1045) << "powermin";
  EXPECT_EQ(cfg.powermax, 1046) << "powermax";
  EXPECT_EQ(cfg.gtlmin, 1047) << "gtlmin";
  EXPECT_EQ(cfg.tempsrc, 1048) << "tempsrc";
  EXPECT_EQ(cfg.testtype, 1049) << "testtype";
  EXPECT_EQ(cfg.sewenstand, static_cast<decltype(cfg.sewenstand)>(50.25)) << "sewenstand";
  EXPECT_EQ(cfg.sewenpiancha, static_cast<decltype(cfg.sewenpiancha)>(51.25)) << "sewenpiancha";
  EXPECT_EQ(cfg.ciexstand, static_cast<decltype(cfg.ciexstand)>(52.25)) << "ciexstand";
  EXPECT_EQ(cfg.ciexpiancha, static_cast<decltype(cfg.ciexpiancha)>(53.25)) << "ciexpiancha";
  EXPECT_EQ(cfg.cieystand, static_cast<decltype(cfg.cieystand)>(54.25)) << "cieystand";
  EXPECT_EQ(cfg.cieypiancha, static_cast<decltype(cfg.cieypiancha)>(55.25)) << "cieypiancha";
  EXPECT_EQ(cfg.ldlstand, static_cast<decltype(cfg.ldlstand)>(56.25)) << "ldlstand";
  EXPECT_EQ(cfg.ldlpiancha, static_cast<decltype(cfg.ldlpiancha)>(57.25)) << "ldlpiancha";
  EXPECT_EQ(cfg.ifshowciex, 1058) << "ifshowciex";
  EXPECT_EQ(cfg.ifshowciey, 1059) << "ifshowciey";
  EXPECT_EQ(cfg.ifshowldl, 1060) << "ifshowldl";
  EXPECT_EQ(cfg.showmoshi, 1061) << "showmoshi";
  EXPECT_EQ(cfg.dianyuan, 1062) << "dianyuan";
  EXPECT_EQ(cfg.xianya, static_cast<decltype(cfg.xianya)>(63.25)) << "xianya";
  EXPECT_EQ(cfg.spath, "文本64") << "spath";
  EXPECT_EQ(cfg.zuhe, 1065) << "zuhe";
  EXPECT_EQ(cfg.offra, static_cast<decltype(cfg.offra)>(66.25)) << "offra";
  EXPECT_EQ(cfg.off_ra, static_cast<decltype(cfg.off_ra)>(67.25)) << "off_ra";
  EXPECT_EQ(cfg.off_vf, static_cast<decltype(cfg.off_vf)>(68.25)) << "off_vf";
  EXPECT_EQ(cfg.geshi, 1069) << "geshi";
  EXPECT_EQ(cfg.jifen_max, static_cast<decltype(cfg.jifen_max)>(70.25)) << "jifen_max";
  EXPECT_EQ(cfg.AVG, 1071) << "AVG";
  EXPECT_EQ(cfg.output_boolean, false) << "output_boolean";
  EXPECT_EQ(cfg.lmmax, static_cast<decltype(cfg.lmmax)>(73.25)) << "lmmax";
  EXPECT_EQ(cfg.lmmin, static_cast<decltype(cfg.lmmin)>(74.25)) << "lmmin";
  EXPECT_EQ(cfg.ramax, static_cast<decltype(cfg.ramax)>(75.25)) << "ramax";
  EXPECT_EQ(cfg.ramin, static_cast<decltype(cfg.ramin)>(76.25)) << "ramin";
  EXPECT_EQ(cfg.lmstand, static_cast<decltype(cfg.lmstand)>(77.25)) << "lmstand";
  EXPECT_EQ(cfg.lmpiancha, static_cast<decltype(cfg.lmpiancha)>(78.25)) << "lmpiancha";
  EXPECT_EQ(cfg.rastand, static_cast<decltype(cfg.rastand)>(79.25)) << "rastand";
  EXPECT_EQ(cfg.rapiancha, static_cast<decltype(cfg.rapiancha)>(80.25)) << "rapiancha";
  EXPECT_EQ(cfg.iflm, 1081) << "iflm";
  EXPECT_EQ(cfg.ifra, 1082) << "ifra";
  EXPECT_EQ(cfg.ifshowlm, 1083) << "ifshowlm";
  EXPECT_EQ(cfg.ifshowra, 1084) << "ifshowra";
  EXPECT_EQ(cfg.powerrate, static_cast<decltype(cfg.powerrate)>(85.25)) << "powerrate";
  EXPECT_EQ(cfg.ifshowtc, 1086) << "ifshowtc";
  EXPECT_EQ(cfg.ifshowr9, 1087) << "ifshowr9";
  EXPECT_EQ(cfg.ifr9, 1088) << "ifr9";
  EXPECT_EQ(cfg.r9max, static_cast<decltype(cfg.r9max)>(89.25)) << "r9max";
  EXPECT_EQ(cfg.r9min, static_cast<decltype(cfg.r9min)>(90.25)) << "r9min";
  EXPECT_EQ(cfg.r9stand, static_cast<decltype(cfg.r9stand)>(91.25)) << "r9stand";
  EXPECT_EQ(cfg.r9piancha, static_cast<decltype(cfg.r9piancha)>(92.25)) << "r9piancha";
  EXPECT_EQ(cfg.gglmax, static_cast<decltype(cfg.gglmax)>(93.25)) << "gglmax";
  EXPECT_EQ(cfg.gglmin, static_cast<decltype(cfg.gglmin)>(94.25)) << "gglmin";
  EXPECT_EQ(cfg.gglstand, static_cast<decltype(cfg.gglstand)>(95.25)) << "gglstand";
  EXPECT_EQ(cfg.gglpiancha, static_cast<decltype(cfg.gglpiancha)>(96.25)) << "gglpiancha";
  EXPECT_EQ(cfg.ifggl, 1097) << "ifggl";
  EXPECT_EQ(cfg.ifshowggl, 1098) << "ifshowggl";
  EXPECT_EQ(cfg.offr9, static_cast<decltype(cfg.offr9)>(99.25)) << "offr9";
  EXPECT_EQ(cfg.offggl, static_cast<decltype(cfg.offggl)>(100.25)) << "offggl";
  EXPECT_EQ(cfg.Language, "文本101") << "Language";
  EXPECT_EQ(cfg.bj1, true) << "bj1";
  EXPECT_EQ(cfg.bj2, true) << "bj2";
  EXPECT_EQ(cfg.bj3, true) << "bj3";
  EXPECT_EQ(cfg.bj4, true) << "bj4";
  EXPECT_EQ(cfg.bj5, true) << "bj5";
  EXPECT_EQ(cfg.bj6, true) << "bj6";
  EXPECT_EQ(cfg.bj7, true) << "bj7";
  EXPECT_EQ(cfg.kldl, static_cast<decltype(cfg.kldl)>(109.25)) << "kldl";
  EXPECT_EQ(cfg.offdianliu, static_cast<decltype(cfg.offdianliu)>(110.25)) << "offdianliu";
  EXPECT_EQ(bs.xinghao, "文本111") << "xinghao";
  EXPECT_EQ(bs.changshang, "文本112") << "changshang";
  EXPECT_EQ(bs.wendu, "文本113") << "wendu";
  EXPECT_EQ(bs.shidu, "文本114") << "shidu";
  EXPECT_EQ(bs.renyuan, "文本115") << "renyuan";
  EXPECT_EQ(bs.shijian, "文本116") << "shijian";
  EXPECT_EQ(bs.jigou, "文本117") << "jigou";
  EXPECT_EQ(bs.beizhu, "文本118") << "beizhu";
  EXPECT_EQ(cfg.zhu, 119) << "zhu";
  EXPECT_EQ(cfg.fu, 120) << "fu";
  EXPECT_EQ(cfg.gongwei, "文本121") << "gongwei";
  EXPECT_EQ(cfg.ledtype, 1122) << "ledtype";
  EXPECT_EQ(cfg.tempdb, 1123) << "tempdb";
  EXPECT_EQ(cfg.testrow, 1124) << "testrow";
  EXPECT_EQ(cfg.testnum, 1125) << "testnum";
  EXPECT_EQ(cfg.testrow1, 1126) << "testrow1";
  EXPECT_EQ(cfg.testnum1, 1127) << "testnum1";
  EXPECT_EQ(cfg.num1, 1128) << "num1";
  EXPECT_EQ(cfg.rak, static_cast<decltype(cfg.rak)>(129.25)) << "rak";
  EXPECT_TRUE(cfg.SetTypeUcoreFound && cfg.SetTypeTormixFound && cfg.SetTypeHalvexFound);
  // [Dian] autotime is not read: the automatic integration time is off after every load.
  EXPECT_EQ(cfg.AutoTime, 0);
  EXPECT_EQ(cfg.FluxFactor.size(), 120u);
}

TEST_F(ConfigTest, SectionAndKeyNamesMatchInAnyCase) {
  Put("KQB7100.ini",
      "[dian]\nZHU=7\nJifen_Max=900\n[fenxuan]\nVfbin=12\n[OTHER]\nlanguage=English\n[comport]\nport2=11\n"
      "[testSIGN]\nXingHao=型号A\n");
  Put("HALVEX.INI", "[HalVex]\nsettype=2\n");
  Load();
  EXPECT_EQ(cfg.zhu, 7);
  EXPECT_EQ(cfg.jifen_max, 900);
  EXPECT_EQ(cfg.vfbin, 12);
  EXPECT_EQ(cfg.Language, "English");
  EXPECT_EQ(cfg.Port2, 11);
  EXPECT_EQ(bs.xinghao, "型号A");
  EXPECT_EQ(cfg.SetTypeHalvex, 2);
  EXPECT_TRUE(cfg.SetTypeHalvexFound);

  // The writers find the keys under their existing spelling and add no second copy.
  cfg.vfbin = 13;
  cfg.zhu = 8;
  ASSERT_TRUE(WriteConfigKeys(cfg, {{"FENXUAN", "vfbin"}, {"Dian", "zhu"}}));
  const std::string text = Get("KQB7100.ini");
  EXPECT_NE(text.find("[fenxuan]\r\nVfbin=13\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ZHU=8"), std::string::npos) << text;
  EXPECT_EQ(text.find("[FENXUAN]"), std::string::npos) << text;
}

// A value that does not convert gives the key's default, never a crash or a half-read record.
TEST_F(ConfigTest, DamagedValuesFallBackToDefaults) {
  struct Case {
    const char* desc;
    const char* section;
    const char* key;
    const char* text;  // nullptr: key missing
    double expected;
    double (*get)(const TConfigPara&);
  };
  const Case cases[] = {
      {"light delay with a fraction keeps it", "Other", "ShiJian", "300.5", 300.5,
       [](const TConfigPara& c) -> double { return c.ShiJian; }},
      {"light delay as text", "Other", "ShiJian", "abc", 180, [](const TConfigPara& c) -> double { return c.ShiJian; }},
      {"integer with a fraction", "FENXUAN", "vfbin", "12.5", 80,
       [](const TConfigPara& c) -> double { return c.vfbin; }},
      {"integer beyond 32 bits", "FENXUAN", "vfbin", "99999999999", 80,
       [](const TConfigPara& c) -> double { return c.vfbin; }},
      {"empty integer", "ComPort", "Port2", "", 2, [](const TConfigPara& c) -> double { return c.Port2; }},
      {"decimal comma", "FENXUAN", "Vfmin", "0,5", 3.0, [](const TConfigPara& c) -> double { return c.Vfmin; }},
      {"not a number", "Dian", "sewen", "nan", 2000, [](const TConfigPara& c) -> double { return c.sewen; }},
      {"infinity", "Dian", "sewen2", "inf", 2500, [](const TConfigPara& c) -> double { return c.sewen2; }},
      {"beyond single range", "Dian", "testdl", "1e40", 20, [](const TConfigPara& c) -> double { return c.testdl; }},
      {"integer key written as float text", "Dian", "guangputype", "2", 2,
       [](const TConfigPara& c) -> double { return c.guangputype; }},
      {"blanks around a number", "Dian", "gtlmin", "  9 ", 9, [](const TConfigPara& c) -> double { return c.gtlmin; }},
      {"missing integration-time bound", "Dian", "jifen_max", nullptr, 8000,
       [](const TConfigPara& c) -> double { return c.jifen_max; }},
      {"explicit zero bound stays", "Dian", "jifen_max", "0", 0,
       [](const TConfigPara& c) -> double { return c.jifen_max; }},
      {"supply output flag 0", "Dian", "output_boolean", "0", 0,
       [](const TConfigPara& c) -> double { return c.output_boolean; }},
      {"supply output flag other integer", "Dian", "output_boolean", "7", 1,
       [](const TConfigPara& c) -> double { return c.output_boolean; }},
      {"supply output flag as word", "Dian", "output_boolean", "false", 1,
       [](const TConfigPara& c) -> double { return c.output_boolean; }},
      {"supply output flag missing", "Dian", "output_boolean", nullptr, 1,
       [](const TConfigPara& c) -> double { return c.output_boolean; }},
      {"criterion as word", "Dian", "bj1", "yes", 0, [](const TConfigPara& c) -> double { return c.bj1; }},
      {"negative count", "Dian", "zhu", "-3", 0, [](const TConfigPara& c) -> double { return c.zhu; }},
      {"count beyond any fixture", "Dian", "fu", "2000000000", kMaxPositions,
       [](const TConfigPara& c) -> double { return c.fu; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    std::string file = "[Dian]\nramax=99\n";  // a neighbour that must still be read
    if (c.text) {
      if (std::string(c.section) != "Dian") file += std::string("[") + c.section + "]\n";
      file += std::string(c.key) + "=" + c.text + "\n";
    }
    Put("KQB7100.ini", file);
    cfg = TConfigPara{};
    Load();
    EXPECT_EQ(c.get(cfg), c.expected);
    EXPECT_EQ(cfg.ramax, 99);
  }
  // A file that is no ini file at all reads as defaults.
  Put("KQB7100.ini", std::string("\xFF\xFE\x00garbage=\n[[[\n=\n", 17));
  cfg = TConfigPara{};
  Load();
  EXPECT_EQ(cfg.zhu, 20);
  EXPECT_EQ(cfg.Language, "Chinese");
}

// Every wait on the light delay (the relay switch, each position, the calibration jobs, the tester's timings)
// takes it from one rounding: halves to even, and a damaged value never gives a negative or wrapped wait.
TEST(LightDelay, WholeMillisecondsHalvesToEvenWithinZeroAndTheIntRange) {
  const struct {
    float shiJian;
    int ms;
  } cases[] = {{180.0f, 180}, {180.5f, 180},      {181.5f, 182}, {0.4f, 0},
               {-10.0f, 0},   {1e30f, INT32_MAX}, {-1e30f, 0},   {std::nanf(""), 0}};
  for (const auto& c : cases) {
    TConfigPara cfg;
    cfg.ShiJian = c.shiJian;
    EXPECT_EQ(LightDelayMs(cfg), c.ms) << c.shiJian;
  }
}

TEST_F(ConfigTest, ReloadResizesPositionArraysAndKeepsRunTimeState) {
  Put("KQB7100.ini", "[Dian]\nzhu=20\nfu=10\nautotime=1\n");
  Load();
  ASSERT_EQ(cfg.RelayPlus.size(), 20u);
  cfg.RelayPlus[3] = 99;
  cfg.FluxFactor[3] = 1.25;
  cfg.MainTested[3] = 1;
  arrays.Main.BinName[3] = "A1";
  arrays.Deputy.Retest[19] = 1;
  cfg.Station = 2;
  cfg.RunNumber = 7;
  cfg.LastBinNo = 5;
  cfg.DeviceNumber = 3;
  cfg.AutoTime = 1;
  cfg.Monochrome = 1;

  // A test type with larger fixtures: every array grows, what was there stays.
  Put("KQB7100.ini", "[Dian]\nzhu=30\nfu=40\nautotime=1\n");
  Load();
  for (size_t n : {cfg.RelayPlus.size(), cfg.RelayMinus.size(), cfg.FluxFactor.size(), cfg.XYAddition.size(),
                   cfg.MainTested.size(), cfg.DeputyTested.size(), arrays.Main.Retest.size(), arrays.Main.Tc.size(),
                   arrays.Main.Flux.size(), arrays.Main.Efficacy.size(), arrays.Main.BinNo.size(),
                   arrays.Main.BinName.size(), arrays.Main.PhosphorState.size(), arrays.Deputy.SortingState.size(),
                   arrays.Deputy.Leakage.size(), arrays.Deputy.R9.size()})
    EXPECT_EQ(n, 40u);
  EXPECT_EQ(cfg.RelayPlus[3], 99);
  EXPECT_EQ(cfg.FluxFactor[3], 1.25);
  EXPECT_EQ(cfg.MainTested[3], 1);
  EXPECT_EQ(arrays.Main.BinName[3], "A1");
  EXPECT_EQ(arrays.Deputy.Retest[19], 1);
  // New positions take the settings' own defaults for their lighting data.
  EXPECT_EQ(cfg.RelayPlus[39], 40);
  EXPECT_EQ(cfg.RelayMinus[39], 40);
  EXPECT_EQ(cfg.FluxFactor[39], 1.0);
  EXPECT_EQ(cfg.XYAddition[39][1], 0.0);
  EXPECT_EQ(arrays.Deputy.Retest[39], 0);
  // Run-time state survives; the two switches of the test settings do not.
  EXPECT_EQ(cfg.Station, 2);
  EXPECT_EQ(cfg.RunNumber, 7);
  EXPECT_EQ(cfg.LastBinNo, 5);
  EXPECT_EQ(cfg.DeviceNumber, 3);
  EXPECT_EQ(cfg.AutoTime, 0);
  EXPECT_EQ(cfg.Monochrome, 0);

  // Smaller fixtures shrink them; damaged counts never size them below 0 or beyond the cap.
  Put("KQB7100.ini", "[Dian]\nzhu=5\nfu=3\n");
  Load();
  EXPECT_EQ(cfg.XYAddition.size(), 5u);
  EXPECT_EQ(arrays.Deputy.BinName.size(), 5u);
  Put("KQB7100.ini", "[Dian]\nzhu=-4\nfu=-1\n");
  Load();
  EXPECT_EQ(cfg.RelayMinus.size(), 0u);
  Put("KQB7100.ini", "[Dian]\nzhu=2000000000\nfu=1\n");
  Load();
  EXPECT_EQ(cfg.zhu, kMaxPositions);
  EXPECT_EQ(arrays.Main.Ra.size(), static_cast<size_t>(kMaxPositions));
}

TEST_F(ConfigTest, JobSettingsReadTheCurrentStationsLightingData) {
  Put("KQB7100.ini",
      "[Dian]\nzhu=3\nfu=2\nAVG=4\nkldl=1.5\n"
      "[主]\nD1=5\nD_1=6\nk1=1.1\naddx1=0.001\naddy1=-0.002\nD3=9\n"
      "[副]\nD1=25\nD_1=26\nk2=0.9\n");
  Load();
  cfg.Station = 1;
  ReadJobSettings(cfg, arrays);
  EXPECT_EQ(cfg.AVG, 4);
  EXPECT_EQ(cfg.kldl, 1.5);
  ASSERT_EQ(cfg.RelayPlus.size(), 3u);
  EXPECT_EQ(cfg.RelayPlus[0], 5);
  EXPECT_EQ(cfg.RelayMinus[0], 6);
  EXPECT_EQ(cfg.FluxFactor[0], 1.1);
  EXPECT_EQ(cfg.XYAddition[0][0], 0.001);
  EXPECT_EQ(cfg.XYAddition[0][1], -0.002);
  EXPECT_EQ(cfg.RelayPlus[1], 2);  // missing: the position itself
  EXPECT_EQ(cfg.RelayMinus[2], 3);
  EXPECT_EQ(cfg.RelayPlus[2], 9);

  cfg.Station = 2;
  ReadJobSettings(cfg, arrays);
  EXPECT_EQ(cfg.RelayPlus[0], 25);
  EXPECT_EQ(cfg.RelayMinus[0], 26);
  EXPECT_EQ(cfg.FluxFactor[1], 0.9);
  EXPECT_EQ(cfg.FluxFactor[0], 1.0);

  // The counts changed on disk since the last load: the arrays follow before any entry is written.
  Put("KQB7100.ini", "[Dian]\nzhu=45\nfu=2\n[主]\nD45=77\n");
  cfg.Station = 1;
  ReadJobSettings(cfg, arrays);
  ASSERT_EQ(cfg.RelayPlus.size(), 45u);
  EXPECT_EQ(cfg.RelayPlus[44], 77);
  EXPECT_EQ(arrays.Deputy.Tc.size(), 45u);

  // One station: the deputy count stays 0 however often a job reads the file.
  cfg.gongwei = "单";
  ReadJobSettings(cfg, arrays);
  EXPECT_EQ(cfg.fu, 0);
  EXPECT_EQ(cfg.zhu, 45);
}

// A driver file without SetType must not get the 0 the key read as: the driver's own default is 1.
TEST_F(ConfigTest, DriverSetTypeIsWrittenBackOnlyWhereItExistedOrWasSetOnPurpose) {
  const std::string halvex = "[DINGBIAO]\nkmlm=1.5\n[halvex]\nSetType=2\nxPara=0\n";
  const std::string tormix = "; calibrated 2024\n[ledtormix]\nxPara=0.001\n";
  Put("halvex.ini", halvex);
  Put("ledtormix.ini", tormix);
  Load();
  EXPECT_EQ(cfg.SetTypeHalvex, 2);
  EXPECT_TRUE(cfg.SetTypeHalvexFound);
  EXPECT_FALSE(cfg.SetTypeTormixFound);
  EXPECT_FALSE(cfg.SetTypeUcoreFound);
  const std::string tormixBefore = GetRaw("ledtormix.ini");

  // Closing the main window writes back what was read.
  ASSERT_TRUE(WriteDriverSetTypes(cfg, false));
  EXPECT_NE(Get("halvex.ini").find("SetType=2"), std::string::npos);
  EXPECT_EQ(GetRaw("ledtormix.ini"), tormixBefore);
  EXPECT_FALSE(Exists("leducore.ini"));
  // The table writer follows the same rule.
  ASSERT_TRUE(WriteConfigKeys(cfg, {{"leducore", "SetType"}, {"ledtormix", "SetType"}, {"halvex", "SetType"}}));
  EXPECT_EQ(GetRaw("ledtormix.ini"), tormixBefore);
  EXPECT_FALSE(Exists("leducore.ini"));

  // Monochrome testing sets 0 on purpose, in all three files.
  ASSERT_TRUE(WriteDriverSetTypes(cfg, true));
  EXPECT_NE(Get("halvex.ini").find("SetType=0"), std::string::npos);
  EXPECT_NE(Get("ledtormix.ini").find("SetType=0"), std::string::npos);
  EXPECT_NE(Get("leducore.ini").find("[leducore]\r\nSetType=0"), std::string::npos);
  EXPECT_EQ(cfg.SetTypeHalvex, 2);  // the record keeps what was read

  // Back to normal: the loaded values return, and the keys that were missing are missing again.
  ASSERT_TRUE(WriteDriverSetTypes(cfg, false));
  EXPECT_NE(Get("halvex.ini").find("[halvex]\r\nSetType=2\r\nxPara=0"), std::string::npos);
  EXPECT_NE(Get("halvex.ini").find("kmlm=1.5"), std::string::npos);
  EXPECT_EQ(Get("ledtormix.ini").find("SetType"), std::string::npos);
  EXPECT_NE(Get("ledtormix.ini").find("; calibrated 2024"), std::string::npos);
  EXPECT_EQ(Get("leducore.ini").find("SetType"), std::string::npos);
}

// What the test settings write, LoadConfig reads back unchanged; everything else in the file stays as it was.
TEST_F(ConfigTest, WriterRoundTripKeepsOtherSectionsAndComments) {
  const std::string foreign =
      "[SortVF]\r\nVF1=    2.80,    2.90,\r\nVF2=    2.90,    3.00,\r\n"
      "[主]\r\nD1=3\r\nk1=1.02\r\n";
  Put("KQB7100.ini", "; station 3, line B\r\n[Dian]\r\nsewen=2000\r\n; limits checked weekly\r\nzuhe=2\r\n" + foreign +
                         "[Other]\r\nLanguage=English\r\n");
  Load();

  // Give every key the test settings own a value of its own, in the record.
  const ConfigTargets t{&cfg, &bs, &range};
  int i = 0;
  for (const ConfigKey& k : ConfigKeys()) {
    if (!(k.writers & kWriterTestSettings) || k.file != ConfigFile::Main) continue;
    ++i;
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, int>) *p = 100 + i;
          else if constexpr (std::is_same_v<T, float>) *p = 0.1f * static_cast<float>(i);
          else if constexpr (std::is_same_v<T, double>) *p = i % 2 ? 100000.0 * i : 0.0001 * i;
          else if constexpr (std::is_same_v<T, bool>) *p = i % 2;
          else *p = "值" + std::to_string(i);
        },
        k.field(t));
  }
  const TConfigPara written = cfg;
  ASSERT_TRUE(WriteConfigKeys(cfg, ConfigKeysWrittenBy(kWriterTestSettings)));

  const std::string text = Get("KQB7100.ini");
  EXPECT_EQ(text.rfind("; station 3, line B\r\n[Dian]\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("; limits checked weekly\r\nzuhe=2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(foreign), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]\r\nLanguage=English\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("e+"), std::string::npos) << "floats are written in fixed notation";
  EXPECT_EQ(text.find("e-"), std::string::npos);

  TConfigPara reread;
  TBiaoShi bs2;
  TCoordRange range2;
  TPositionArrays arrays2;
  LoadConfig(reread, bs2, range2, arrays2);
  const ConfigTargets w{const_cast<TConfigPara*>(&written), &bs, &range};
  const ConfigTargets r{&reread, &bs2, &range2};
  for (const ConfigKey& k : ConfigKeys()) {
    if (!(k.writers & kWriterTestSettings) || k.file != ConfigFile::Main || !k.loaded) continue;
    SCOPED_TRACE(k.key);
    std::visit([&](auto* a) { EXPECT_EQ(*a, *std::get<decltype(a)>(k.field(r))); }, k.field(w));
  }
  EXPECT_EQ(reread.zuhe, 2);  // not the test settings' key: untouched
  // [Dian] autotime is written as the choice confirmed, though no load reads it.
  EXPECT_NE(text.find("autotime=" + std::to_string(written.AutoTime)), std::string::npos);
}

TEST_F(ConfigTest, IdentificationAndWindowKeepChineseTextAndSingles) {
  bs.xinghao = "白光5050";
  bs.renyuan = "张三";
  range.xmin = 0.1f;
  range.ymax = 0.45f;
  ASSERT_TRUE(
      WriteConfigKeys(cfg, bs, range,
                      std::vector<ConfigKeyName>{
                          {"Testsign", "xinghao"}, {"Testsign", "renyuan"}, {"Dian", "xmin"}, {"Dian", "ymax"}}));
  const std::string raw = GetRaw("KQB7100.ini");
  EXPECT_NE(raw.find(Utf8ToGbk("xinghao=白光5050")), std::string::npos);
  EXPECT_NE(raw.find("xmin=0.1\r\n"), std::string::npos);
  EXPECT_NE(raw.find("ymax=0.45\r\n"), std::string::npos);
  Load();
  EXPECT_EQ(bs.xinghao, "白光5050");
  EXPECT_EQ(bs.renyuan, "张三");
  EXPECT_EQ(bs.beizhu, "");
  EXPECT_EQ(range.xmin, 0.1f);
  EXPECT_EQ(range.ymax, 0.45f);
  EXPECT_EQ(range.xmax, 1.0f);
}

TEST_F(ConfigTest, UnknownKeyNameWritesNothing) {
  Put("KQB7100.ini", "[Dian]\nsewen=2000\n");
  const std::string before = GetRaw("KQB7100.ini");
  cfg.sewen = 3000;
  EXPECT_THROW(WriteConfigKeys(cfg, {{"Dian", "sewen"}, {"Dian", "sewen3"}}), std::invalid_argument);
  EXPECT_EQ(GetRaw("KQB7100.ini"), before);
  // Same key name, other section: [Testsign] shijian is not [Other] ShiJian.
  EXPECT_THROW(WriteConfigKeys(cfg, {{"Other", "jigou"}}), std::invalid_argument);
}

TEST_F(ConfigTest, EachKeyHasOneRowAndTheWritersOwnTheirKeys) {
  const auto keys = ConfigKeys();
  for (size_t a = 0; a < keys.size(); ++a)
    for (size_t b = a + 1; b < keys.size(); ++b)
      EXPECT_FALSE(keys[a].file == keys[b].file && SameNameNoCase(keys[a].section, keys[b].section) &&
                   SameNameNoCase(keys[a].key, keys[b].key))
          << keys[a].key;
  auto owns = [](unsigned writer, std::string_view key) {
    for (const ConfigKeyName& n : ConfigKeysWrittenBy(writer))
      if (SameNameNoCase(n.key, key)) return true;
    return false;
  };
  EXPECT_TRUE(owns(kWriterMainWindow, "Port2"));
  EXPECT_TRUE(owns(kWriterMainWindow, "Language"));
  EXPECT_TRUE(owns(kWriterTestConditions, "output_boolean"));
  EXPECT_TRUE(owns(kWriterSortEditor, "bj7"));
  EXPECT_TRUE(owns(kWriterCalibration, "rak"));
  EXPECT_TRUE(owns(kWriterGrading, "tempdb"));
  EXPECT_TRUE(owns(kWriterJob, "jifentime"));
  EXPECT_TRUE(owns(kWriterTestSettings, "ledtype"));
  EXPECT_FALSE(owns(kWriterIdentification, "beizhu"));
  EXPECT_FALSE(owns(kWriterTestSettings, "AVG"));
}

}  // namespace
}  // namespace kqb
