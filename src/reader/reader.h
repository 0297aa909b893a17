// reader.h — reading documents out of process.
//
// Every document of a deal folder is read by a child process of its own. The
// child reads the one file, writes one compact JSON object (an Outcome) to its
// answer pipe and exits; the parent (`run_reader`, on the indexer's threads)
// collects that answer and turns every failure on the way into a Failed outcome.
// A crash or hang in a document library therefore only ever ends the child.
//
// Starting a program costs more than reading a typical file (the dynamic loader,
// relocations, the first touch of every page), so the children come from a
// reader server: this same program started once with `--vexa-reader-server`,
// the PDF and e-mail readers already loaded, which forks one child per document
// (`fork_reader`). Each child is made a child of the scanning process itself, so
// the parent waits for it, ends it and reads its end exactly as for a child it
// started, and a server that dies takes no reading child with it. When no server
// can give a child, the program file is started with `--vexa-extract <path>`
// (or, for a file the scan opened, `--vexa-extract-input <path>` with the file
// as its standard input).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace folders::extract {

// ---- kinds of files and of their pieces ------------------------------------

// What a document is, decided by its extension alone. The index stores the word.
enum class FileKind { pdf, word, powerpoint, excel, text, email };

std::string_view kind_word(FileKind kind);                    // "pdf", "word", ...
std::optional<FileKind> kind_from_word(std::string_view word);  // the reverse

// The kind of a path by its extension (ASCII letters compared case-blind), or
// nothing for an unknown, missing or non-UTF-8 extension. Never touches the file.
std::optional<FileKind> kind_of(const std::filesystem::path& path);

// Where a piece of a document lies in its file.
enum class UnitKind { page, slide, sheet, section };

std::string_view unit_word(UnitKind unit);                     // "page", ...
std::optional<UnitKind> unit_from_word(std::string_view word);

// One piece of a read document.
struct Section {
    UnitKind unit = UnitKind::section;
    std::uint32_t number = 1;             // page, slide or sheet number, or ordinal; from 1
    std::optional<std::string> name;      // Word heading, sheet name with rows, e-mail subject
    std::string text;                     // UTF-8; never blank in an answer
    bool operator==(const Section&) const = default;
};

// The answer about one file.
struct Outcome {
    enum class Result { read, no_text, failed };
    Result result = Result::no_text;
    std::vector<Section> sections;        // Result::read only
    std::string reason;                   // Result::failed only: short English text
    // Where reading stopped before the end of a part, and why (short English
    // texts); the parent logs each as a warning naming the file.
    std::vector<std::string> cut_short;

    static Outcome read(std::vector<Section> sections);
    static Outcome no_text();
    static Outcome failed(std::string reason);
    bool operator==(const Outcome&) const = default;
};

// ---- parent side -------------------------------------------------------------

// How long a child may take to read one document.
inline constexpr std::chrono::seconds read_limit{90};
// The CPU time at which a child kills itself: just above the read limit, so
// it only matters when no parent is left to end the child.
inline constexpr std::chrono::seconds child_cpu_limit = read_limit + std::chrono::seconds(2);

// How the reader child is started; tests point `program` at a stand-in and
// shorten the limit.
struct ReaderLaunch {
    std::filesystem::path program = "/proc/self/exe";
    std::chrono::milliseconds limit = read_limit;
    std::chrono::milliseconds poll = std::chrono::milliseconds(25);
};

// Reads one document in a child process. Blocks until the child has ended (at
// most `limit` plus the time to end it). Never fails otherwise: every problem is
// a Failed outcome with a short reason.
//
// `opened`, when not -1, is the document already opened by the caller (the
// scan opens each file as it was listed, see indexer.h): the child reads that
// open file and never opens `document`, whose name only gives the kind. The
// descriptor stays the caller's.
Outcome run_reader(const std::filesystem::path& document, const ReaderLaunch& launch = {}, int opened = -1);

// A reader child forked by the reader server of `program` (started on first
// use, and started again when it died or stopped answering; it ends itself
// after a minute without work). The child's pid, and the read end of its answer
// pipe, which the caller closes.
struct ForkedChild {
    pid_t pid = -1;
    int output = -1;
};
// `opened` as for run_reader.
Result<ForkedChild> fork_reader(const std::filesystem::path& program, const std::filesystem::path& document,
                                int opened = -1);

// Body of the thread that drains the child's standard output: reads `fd` to the
// end, closes it and returns the bytes (those read so far after a read error).
std::string read_answer(int fd);

// ---- the answer on the wire ----------------------------------------------------

// Writes the entry "unit" with the unit's word into `object`.
void write_unit(nlohmann::json& object, UnitKind unit);
void write_unit(nlohmann::ordered_json& object, UnitKind unit);

// The UnitKind named by a JSON value, or nothing when it is not one of the words.
std::optional<UnitKind> unit_visitor(const nlohmann::json& value);

// One section object of an answer, or nothing when it lacks a required key or a
// value has the wrong type (duplicate keys are caught by read_outcome).
std::optional<Section> read_section(const nlohmann::json& object);

// The child's whole standard output read as an Outcome, or nothing when it is
// not exactly one readable answer.
std::optional<Outcome> read_outcome(std::string_view bytes);

// The compact JSON text the child writes for an outcome.
std::string answer_text(const Outcome& outcome);

// ---- child side ------------------------------------------------------------------

// Most characters of text kept per document, over all its sections.
inline constexpr std::size_t text_budget = 3'000'000;
// Largest file that is read at all.
inline constexpr std::uintmax_t largest_file = 209'715'200;
// Most characters kept of a section's name (a Word heading, a sheet name with
// its rows, an e-mail subject). The name comes from the file, and every
// passage cut from the section is stored with it.
inline constexpr std::size_t name_limit = 300;

// The first name_limit characters of a name (valid UTF-8), cut on a whole character.
std::string_view bounded_name(std::string_view name);

// Reads one document: picks the reader by kind, refuses what is too large, caps
// the text and the section names and drops blank sections. Never fails otherwise.
Outcome read_document(const std::filesystem::path& path);
// The same for a document opened already: `name` is the path it was listed
// under, which gives its kind; `file` is what is read.
Outcome read_document(const std::filesystem::path& name, int file);

// The program's entry calls this before anything else. Returns -1 when the
// arguments ask neither for the reader nor for the reader server. As the reader
// (`--vexa-extract <path>`), reads the document named by the second argument,
// writes the answer to standard output and returns the exit code (0, or 1 when
// the answer could not be written); with `--vexa-extract-input <path>` it reads
// the document open on standard input instead, the path giving only its kind.
// As the server, serves until the scan lets go of it.
int child_main(int argc, char** argv);

// What a forked reader child does: reads `document` (or, when `file` is not -1,
// the open file, `document` giving its kind), writes the answer to `answer` and
// returns the exit code.
using ChildBody = int (*)(int answer, const char* document, int file);

// The reader server's entry: -1 when the arguments do not ask for it; otherwise
// forks a child running `body` for each document the scan asks for, until the
// scan closes its channel (standard input), and returns the exit code.
int serve_readers(int argc, char** argv, ChildBody body);

}  // namespace folders::extract
