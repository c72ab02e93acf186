// Reading one stream out of a compound document (the OLE2 container of .xls files): the header, the sector
// allocation table with its extension (DIFAT), the directory and the short-sector (mini) stream. Every sector
// number, chain and size is checked against the file: a damaged file gives nullopt, never a read outside it, a
// loop or an allocation beyond the file's size. Internal to platform/xls.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqb::xls_detail {

enum class CompoundResult { Ok, NotCompound, Damaged, NoSuchStream };

// The stream named by the first of names (compared without regard to the case of ASCII letters) that the root
// storage holds; *which (when given) says which name it was.
CompoundResult ReadCompoundStream(std::string_view file, const std::vector<std::string>& names, std::string* stream,
                                  std::size_t* which = nullptr);

}  // namespace kqb::xls_detail
