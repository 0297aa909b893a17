// office_package.cpp — the ZIP container shared by the three Office formats.
#include "documents/office.h"

#include <zip.h>

namespace documents::office {
namespace {

constexpr zip_uint16_t kDosTime = 0;                          // 00:00:00
// The DOS date packs (year − 1980) << 9, month << 5 and day. Here (0, 1, 1) gives 33, which is
// 1980-01-01.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;    // 1980-01-01
// Octal Unix mode, regular file 0644. It is shifted into the high 16 bits of the external
// attributes below.
constexpr zip_uint32_t kFileMode = 0100644;                   // regular file, rw-r--r--

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

PackageBytes zip_package(const std::vector<PackagePart>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable in-memory source. ZIP_TRUNCATE then starts a new archive in it.
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory) {
        Failure why = Failure::say(error_text(&error));
        zip_error_fini(&error);
        return why;
    }
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (!archive) {
        Failure why = Failure::say(error_text(&error));
        zip_source_free(memory);
        zip_error_fini(&error);
        return why;
    }
    zip_error_fini(&error);
    // The archive frees its source on close; keep it to read the bytes back.
    zip_source_keep(memory);

    // After a failure the archive is still open, so it is discarded along with the kept source.
    auto fail = [&](std::string text) {
        zip_discard(archive);
        zip_source_free(memory);
        return PackageBytes(Failure::say(std::move(text)));
    };
    for (const auto& [name, content] : parts) {
        // The buffer source references the part's content without copying it. `parts` outlives
        // zip_close, so the content stays valid until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source) return fail(error_text(zip_get_error(archive)));
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // A source that zip_file_add rejects still belongs to the caller, so it is freed here.
            zip_source_free(source);
            return fail(error_text(zip_get_error(archive)));
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) < 0 ||
            zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) < 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kFileMode << 16) < 0)
            return fail(error_text(zip_get_error(archive)));
    }
    // All compression happens here, writing the finished archive into `memory`.
    if (zip_close(archive) < 0) return fail(error_text(zip_get_error(archive)));

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stat reports the finished archive's size, so the whole archive is read back in one call.
    if (zip_source_stat(memory, &stat) < 0 || zip_source_open(memory) < 0) {
        Failure why = Failure::say(error_text(zip_source_error(memory)));
        zip_source_free(memory);
        return why;
    }
    std::string bytes(stat.size, '\0');
    zip_int64_t read = zip_source_read(memory, bytes.data(), stat.size);
    std::string failed;
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        failed = error_text(zip_source_error(memory));
        if (failed.empty()) failed = "short read of the archive";
    }
    zip_source_close(memory);
    zip_source_free(memory);
    if (!failed.empty()) return Failure::say(std::move(failed));
    return bytes;
}

}  // namespace documents::office
