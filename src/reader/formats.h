// formats.h — the per-kind readers of the document reader child and the
// helpers they share. Internal to folders::extract (and its tests).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/reader.h"
#include "platform/text.h"
#include "platform/result.h"

struct zip;
struct _xmlParserCtxt;
struct _InternetAddressList;

namespace folders::extract {

// What a reader gives: sections in document order and, when it stopped before
// the end of a part, where and why. A reader that cannot read the file at all
// fails instead, with the reason.
struct Extracted {
    std::vector<Section> sections;
    std::vector<std::string> cut_short;
};

// The reasons a reader gives when it stopped reading early.
inline constexpr std::string_view budget_reached = "only the first 3,000,000 characters are kept";

inline constexpr std::string_view not_regular = "not a regular file";

// Every reader stops once the text it has gathered reaches `budget` characters:
// what lies beyond would be cut off anyway, and a hostile file cannot make the
// child hold more than that.
Result<Extracted> read_pdf(const std::filesystem::path& path, std::size_t budget = text_budget);
Result<Extracted> read_text(const std::filesystem::path& path, std::size_t budget = text_budget);
Result<Extracted> read_email(const std::filesystem::path& path, std::size_t budget = text_budget);
Result<Extracted> read_word(const std::filesystem::path& path, std::size_t budget = text_budget);
Result<Extracted> read_powerpoint(const std::filesystem::path& path, std::size_t budget = text_budget);
Result<Extracted> read_excel(const std::filesystem::path& path, std::size_t budget = text_budget);

// The PDF and e-mail readers are also built into libraries of their own beside
// the program file (library.cpp); a reader child reads such a file
// through the library, loaded there and then.
using LibraryEntry = void (*)(const std::filesystem::path& path, std::size_t budget, Result<Extracted>& out);
Result<Extracted> read_in_library(const char* library, const char* entry, const std::filesystem::path& path,
                                  std::size_t budget = text_budget);
// Loads one of those libraries (dlopen's handle, or null).
void* open_reader_library(const char* library);
// Loads both, for the reader server, whose children then find them loaded.
void preload_reader_libraries();

// Keeps sections in order within a budget of characters: a section is cut where
// the budget ends, later ones are dropped, and blank ones are left out.
std::vector<Section> cap_sections(std::vector<Section> sections, std::size_t budget);

// ---- text -------------------------------------------------------------------

// UTF-8 decoding, counting, white space and trimming: text.h.
using platform::text::char_count;
using platform::text::first_chars;
using platform::text::is_white_space;
using platform::text::trim;
using platform::text::trim_end;

// Words split at white space, joined with one space.
std::string squeeze_spaces(std::string_view utf8);
// Full Unicode lower-casing.
std::string lower(std::string_view utf8);

// NFKC, white space squeezed per line, blank runs folded to one blank line,
// lines of CJK text that were broken mid-sentence joined again.
std::string clean_text(std::string_view text);

// The whole file, or the reason for the answer ("could not open the file: " and
// the system's error text, or "not a regular file").
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Opens a regular file for reading, or fails with "could not open the file: "
// and the system's error text, or with "not a regular file" (a FIFO or device
// is refused without waiting on it). The caller closes the descriptor.
Result<int> open_regular(const std::filesystem::path& path);

// ---- text of an unknown encoding --------------------------------------------------

// Where the bytes of a text come from: fills `into` with at most `most` bytes
// and returns how many (0 at the end), or the system's error text.
using ReadBytes = std::function<Result<std::size_t>(char* into, std::size_t most)>;
ReadBytes read_from(int fd);

// Decodes a text piece by piece and hands it on one character at a time until
// `take` returns false. The encoding is a byte-order mark's; else `declared` (a
// charset the file names) when ICU knows it; else UTF-8 when the bytes are
// UTF-8 (and not UTF-16 by their NULs); else the best that ICU's charset
// detection finds; else UTF-8 with U+FFFD. NUL characters are never handed on.
// Fails only when reading fails.
Result<void> decode_text(const ReadBytes& read, std::string_view declared, const std::function<bool(char32_t)>& take);

// ---- e-mail -------------------------------------------------------------------

// An address header as "Name <addr>, addr, Name", skipping empty entries.
std::string join_addresses(_InternetAddressList* list);

// ---- Office packages ------------------------------------------------------------

struct PackageClose {
    void operator()(zip* package) const;
};
using Package = std::unique_ptr<zip, PackageClose>;

// The opened package, or why it cannot be opened.
Result<Package> open_package(const std::filesystem::path& path);
// A part's text (at most the first 100 MiB), or nothing when the part is missing,
// encrypted, damaged or not UTF-8.
std::optional<std::string> zip_text(zip* package, std::string_view part);
// Relationship id -> resolved part name, from one relationships part; an XML
// error that ends the reading early is noted in `cut`.
std::map<std::string, std::string> read_rels(zip* package, std::string_view part, std::string_view folder,
                                             std::vector<std::string>& cut);
// A relationship target resolved against the folder it is relative to.
std::string resolve_target(std::string_view folder, std::string_view target);

inline constexpr std::size_t largest_part = 104'857'600;

// ---- XML ------------------------------------------------------------------------

std::string_view local_name(std::string_view name);
// Appends the character that the reference "&name;" stands for (nothing for an
// unknown name or a malformed character reference).
void unescape_xml(std::string_view name, std::string& out);

// A pull reader over one XML part: no network, no DTD loading, no entity
// expansion; a reference to anything but the predefined entities or an allowed
// character gives nothing and the walk goes on. Elements written self-closing
// come as `empty`, not start and end.
// The part is parsed in pieces as events are asked for, so an error ends the
// walk exactly where it stands: everything before it has been delivered.
class XmlPull {
public:
    enum class Event { start, end, empty, text, done, error };
    struct Attribute {
        std::string name;  // as written, with its prefix
        std::string value; // unescaped
    };

    explicit XmlPull(std::string_view document);
    ~XmlPull();
    XmlPull(const XmlPull&) = delete;
    XmlPull& operator=(const XmlPull&) = delete;

    Event next();
    std::string_view name() const { return current_.name; }  // local name of the element
    const std::string& text() const { return current_.text; }
    const std::vector<Attribute>& attributes() const { return current_.attributes; }
    const std::string& error() const { return error_; }

    // Called by the parser.
    struct Item {
        Event event;
        std::string name;
        std::string text;
        std::vector<Attribute> attributes;
    };
    void push(Item item) { queue_.push_back(std::move(item)); }
    void keep_error(std::string message) { error_ = std::move(message); }
    _xmlParserCtxt* context() const { return ctxt_; }
    bool drop_next_end = false;

private:
    bool feed();

    _xmlParserCtxt* ctxt_ = nullptr;
    std::string_view document_;
    std::size_t fed_ = 0;
    int lexical_ = 0;  // inside a comment, CDATA section or instruction, or not
    bool finished_ = false;
    bool failed_ = false;
    std::vector<Item> queue_;
    std::size_t next_ = 0;
    Item current_;
    std::string error_;
};

// The value of the current element's first attribute with this local name.
std::optional<std::string> attr(XmlPull& element, std::string_view local);
// The value of the first prefixed attribute whose local name is "id" ("r:id").
std::optional<std::string> rel_id(XmlPull& element);

}  // namespace folders::extract
