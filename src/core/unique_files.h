// unique_files.h — new output files that never replace an existing file.
//
// Report files, saved answers, meeting briefs and copies of dropped files are
// created here under the first free name: the wanted name, then "stem (2).ext"
// up to "stem (100).ext". The name is tested and the file created in one system
// call, so two writers (threads or processes) never get the same file. The
// caller writes into the file it gets and removes it again when writing fails.
//
//   std::error_code error;
//   auto created = unique_files::create(folder, "deck.pdf", error);
//   if (!created) return fail(error.message());
//   auto e = created->file.write(bytes);
//   if (!e) e = created->file.close();
//   if (e) std::filesystem::remove(created->path);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace unique_files {

// A file open for writing; closed when it goes out of scope.
class OutputFile {
public:
    OutputFile() = default;
    explicit OutputFile(int fd) : fd_(fd) {}
    OutputFile(OutputFile&& other) noexcept : fd_(other.release()) {}
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int fd() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // Writes all of `bytes`; an empty code on success.
    std::error_code write(std::string_view bytes);
    // Closes the file and reports a failure the system only tells at close.
    std::error_code close();
    // Gives up ownership of the descriptor.
    int release();

private:
    int fd_ = -1;
};

struct Created {
    std::filesystem::path path;
    OutputFile file;
};

// Creates a new, empty file in `folder` under `name` or the first free numbered
// name. `name` must be a plain file name without folder parts; anything else is
// refused as invalid. On failure returns none with `error` set: the file
// system's own error, or file_exists with the message "too many files with
// this name" when all hundred names are taken. The folder is never created here.
std::optional<Created> create(const std::filesystem::path& folder, std::string_view name, std::error_code& error);

// The first of the names `create` would try under which nothing is in `folder`
// now, for a writer that must create the file itself (the web engine's
// downloads). Unlike `create` it only looks: the name may be taken before that
// writer makes its file. None for a name that is not plain, or when all hundred
// are taken (or cannot be looked at).
std::optional<std::string> free_name(const std::filesystem::path& folder, std::string_view name);

}  // namespace unique_files
