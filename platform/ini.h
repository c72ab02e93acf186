// Ini files with the semantics of the Windows private-profile calls the station software was written against:
// section and key names match without regard to case, the first occurrence wins, unknown lines and their order
// are kept, a new key goes at the end of its section, a missing file/section/key or an unconvertible value gives
// the default. Contents are GBK on disk, UTF-8 here. Writes replace the file atomically.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kqb {

class IniFile {
 public:
  enum class Mode {
    WriteThrough,  // every Write* goes to disk at once (WritePrivateProfileString behaviour)
    Deferred       // writes stay in memory until UpdateFile()
  };

  explicit IniFile(std::filesystem::path path, Mode mode = Mode::WriteThrough);

  const std::filesystem::path& Path() const { return path_; }
  // Re-reads the file from disk, dropping unsaved changes.
  void Reload();
  // Writes the current contents; false when the file could not be written (the old file is then intact), and
  // always false for a file that exists but could not be read, which is left as it is.
  bool UpdateFile();
  // False for a file that exists but could not be read: UpdateFile never writes it.
  bool Readable() const { return !unreadable_; }
  // False when the last write-through or UpdateFile failed.
  bool LastWriteOk() const { return lastWriteOk_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  double ReadFloat(std::string_view section, std::string_view key, double def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  std::vector<std::string> ReadSections() const;
  // Key names of a section, in file order (first occurrence of each).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Key/value pairs of a section, in file order (first occurrence of each).
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long long value);
  // Shortest round-trip text in fixed notation.
  void WriteFloat(std::string_view section, std::string_view key, double value);
  void WriteFloat(std::string_view section, std::string_view key, float value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  void EraseSection(std::string_view section);
  // EraseSection, then WriteString of every pair in order (a key given twice keeps its first place and its last
  // value), in one pass: for sections of thousands of keys.
  void WriteSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& pairs);
  void DeleteKey(std::string_view section, std::string_view key);

  // The whole file as it would be written (GBK, CR LF).
  std::string Serialize() const;

 private:
  struct Line {
    std::string text;  // the line as read (UTF-8), for comments and blank lines
    std::string raw;   // the line's bytes as read (GBK); empty for a line written here
    std::string key;   // set for key lines
    std::string value;
    bool isKey = false;
  };
  struct Section {
    std::string name;  // as written; empty name for lines before the first header
    bool hasHeader = false;
    std::string raw;  // the header line's bytes as read; empty for a section written here
    std::vector<Line> lines;
  };

  void Parse(std::string_view bytes);  // the file as read (GBK)
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  Section& AddSection(std::string_view name);  // a new section with a header at the end
  const Line* FindKey(const Section& s, std::string_view key) const;
  void Changed();

  std::filesystem::path path_;
  Mode mode_;
  std::vector<Section> sections_;
  bool lastWriteOk_ = true;
  bool unreadable_ = false;     // the file exists but could not be read
  bool byteOrderMark_ = false;  // the file began with a UTF-8 byte-order mark, written back as it was
};

// Case-blind comparison of names as the profile calls did (ASCII letters only, after decoding).
bool SameNameNoCase(std::string_view a, std::string_view b);

}  // namespace kqb
