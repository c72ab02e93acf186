// The data side of the database sorting-parameter dialog ("分选参数设置") and of the XY target-bin editor
// ("打靶分选设置"): reading and saving the bin tables of the database, the box-number list of the combined bins,
// the export of the tables to files and their import, and writing target-bin cells as XY bins.
//
// The exports are Excel 97-2003 workbooks (.xls), one per table, named like the chosen file with every ".xls" in
// its name replaced by "@" + table + ".xls" ("<name>@色温.xls" ... "<name>@色品坐标.xls"), each with one worksheet
// named like its file without the extension, the column names in the first row and one row per record; and the
// box-number list as "箱号.csv" (GBK) in the same folder. 序号 is never exported or imported; 对象 and the corners
// X4 .. Y5 are exported as well, so an import gives every row back its chip kind and all its corners (a sheet
// without a 对象 column imports its rows as "晶一").
//
// Every value reaches SQL as a bound parameter; table and column names are the fixed texts below. Every save,
// import and cell write runs in one transaction: on any failure the database is left as it was. No Qt.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/binning/auto_grading.h"
#include "app/binning/bin_db.h"
#include "platform/codec.h"  // FirstCharacterOutsideGbk

struct sqlite3;

namespace kqb {

class BinModel;

// The tables of the dialog's pages 0 to 5, in page order.
inline constexpr const char* kDbPageTables[] = {"色温", "光通量", "正向电压", "主波长", "峰值波长", "色品坐标"};
inline constexpr int kDbPages = 6;
// The order in which an import replaces the tables.
inline constexpr const char* kDbImportOrder[] = {"色温", "正向电压", "光通量", "主波长", "峰值波长", "色品坐标"};
// The chip kind every new row and every target-bin cell gets.
inline constexpr const char* kDefaultChipText = "晶一";
// The items of the chip-kind pick list.
inline constexpr const char* kDbChipItems[] = {"晶一", "晶二", "晶三", "混光"};

// Whether name is one of the page tables.
bool IsDbPageTable(std::string_view table);
// The columns a record of the table carries here, 序号 left out: 名称, 起点, 终点, 对象; for 色品坐标 名称, X0,
// Y0 ... X5, Y5, 对象. Empty for a table that is not a page table.
std::vector<std::string> DbRecordColumns(std::string_view table);
// The columns the grid shows: 名称, 起点, 终点; for 色品坐标 名称, X0 ... Y3.
std::vector<std::string> DbShownColumns(std::string_view table);

// One record: its key (序号; 0 for a record not yet in the database) and its values as text, parallel to
// DbRecordColumns (a NULL reads as an empty text, numbers in shortest form).
struct DbRecord {
  long long key = 0;
  std::vector<std::string> values;
};

// Every record of the table in key order. Raises BinDbError on a failing query or an unknown table.
std::vector<DbRecord> ReadDbTable(sqlite3* db, std::string_view table);

// Writes the pending changes of one table in one transaction: the records of deletedKeys deleted, records with a
// key updated, records without one inserted. A limit or corner text must be empty (stored as NULL) or a number;
// anything else raises BinDbError naming the record, and nothing is changed.
void SaveDbTable(sqlite3* db, std::string_view table, const std::vector<DbRecord>& records,
                 const std::vector<long long>& deletedKeys);

// ---- the box-number list ----
struct BoxNumberRow {
  std::string number, code, text;  // i + 1, combined code i, combined text i
};
std::vector<BoxNumberRow> BoxNumberRows(const BinModel& model);
// "箱号.csv": one line "number,code,text" per row (a field holding a comma or quote is quoted), GBK, replaced at
// once. False when it could not be written.
bool WriteBoxNumberCsv(const std::filesystem::path& file, const std::vector<BoxNumberRow>& rows);

// ---- export and import ----
// The file of one table for the chosen export name: every ".xls" (lower case) of the name replaced by "@", the
// table and ".xls"; a name without ".xls" gets "@", the table and ".xls" appended.
std::filesystem::path DbExportFile(const std::filesystem::path& chosen, std::string_view table);
// The worksheet of that file: its name without the extension.
std::string DbExportSheetName(const std::filesystem::path& chosen, std::string_view table);
// The prefix of a chosen import file: its name up to and including the first "@" (empty without one).
std::string DbImportPrefix(const std::filesystem::path& chosen);

// The records of the six page tables, in page order, as the grids hold them (DbRecord::values parallel to
// DbRecordColumns of the page's table).
using DbPages = std::array<std::vector<DbRecord>, kDbPages>;
// Every record of the six page tables. Raises BinDbError on a failing query.
DbPages ReadDbPages(sqlite3* db);

// Writes the six tables' records (every column of DbRecordColumns; a limit or corner that reads as a number as a
// number, other texts as they stand) as six workbooks and the box numbers as "箱号.csv" next to the chosen name.
// Everything is checked before the first file is written: the chosen name (a plain name that makes worksheet
// names of at most 31 characters), each workbook (rows, columns, texts within a cell's limit), and every box
// number's texts against GBK (the message names the row). Then the seven files take their places together: all
// of them or, on a failure, none (the old files stay as they were).
SortIoStatus ExportDbTables(const DbPages& pages, const std::filesystem::path& chosen,
                            const std::vector<BoxNumberRow>& boxes);
// The same with the tables as the database holds them.
SortIoStatus ExportDbTables(sqlite3* db, const std::filesystem::path& chosen, const std::vector<BoxNumberRow>& boxes);

// Copies the rows of worksheet `sheet` of the workbook `file` into its table (the table is the sheet name after
// its first "@"): the sheet's first row names the columns; only columns of the table are used (序号 never); a row
// whose 名称 cell is empty is skipped; an empty 对象 becomes "晶一". A formula cell counts with its stored result.
// Raises BinDbError with a message of its own when the file is not a readable workbook, holds no such sheet, or
// the sheet has no 名称 column, when a cell that is used holds an error value (a formula whose result is an error;
// the message names the row, the column and the cell), when a limit or corner is not a number or a 对象 is none
// of "晶一", "晶二", "晶三", "混光", and on an unknown table or a failing statement. Runs inside the caller's
// transaction, if any.
void ImportBinSheet(sqlite3* db, const std::filesystem::path& file, std::string_view sheet);

// The import of a chosen file: for each table in kDbImportOrder whose workbook (folder, prefix, table, ".xls")
// exists, its rows are deleted and the sheet prefix + table copied in, all in one transaction. tablesImported
// receives how many tables were replaced. On a failure nothing is changed and the reason is returned; finding no
// workbook at all is a failure too.
SortIoStatus ImportDbTables(sqlite3* db, const std::filesystem::path& chosen, int* tablesImported = nullptr);

// ---- the XY target-bin editor ----
// The CIE 1931 picture's pixel as chromaticity: x = (px - 24) 0.8 / 293, y = (352 - py) 0.8 / 290.
ChromaXY CiePictureToChromaticity(int px, int py);
// Writes the cells into 色品坐标 in one transaction: with clearFirst the rows whose 对象 is chipText deleted, then
// per cell k (from 0) a row 名称 "XY" + (k + 1), X0 .. Y3 from the cell's eight texts, 对象 chipText. A cell
// text that is not a number raises BinDbError and nothing is changed.
void WriteTargetCells(sqlite3* db, const std::vector<GradingCell>& cells, std::string_view chipText, bool clearFirst);

}  // namespace kqb
