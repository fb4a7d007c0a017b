// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/png_output.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace feldorin::cli {

namespace {

// Everything the libpng calls touch. libpng reports errors by longjmp, so the function that
// calls it holds no object with a destructor; the row buffer belongs to the caller.
struct PngJob {
    std::FILE* file;
    const std::uint32_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t scale;
    const std::function<void(std::uint64_t rows)>* written;
    // Owned by WritePng's vector and sized for one scaled row: 100 pixels at scale 4 take 1200
    // bytes.
    png_bytep row;
    char error[256];
};

// libpng requires that an error handler not return. The message is copied first, cut to 255
// characters if longer, so that it outlives the encoder; the jump then lands at the setjmp in
// WriteRows.
void OnError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->error, sizeof job->error, "%s", message);
    png_longjmp(png, 1);
}

// Given so that libpng's default handler does not print warnings to standard error.
void OnWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one says what the system said.
void WriteData(png_structp png, png_bytep data, std::size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // Cleared so that a failure which sets no errno is not reported with a stale reason.
    errno = 0;
    if (std::fwrite(data, 1, length, job->file) != length) {
        png_error(png, errno != 0 ? std::strerror(errno) : "write error");
    }
}

void FlushData(png_structp png) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(job->file) != 0) {
        png_error(png, errno != 0 ? std::strerror(errno) : "write error");
    }
}

bool WriteRows(PngJob& job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
    if (png == nullptr) {
        std::snprintf(job.error, sizeof job.error, "cannot start the PNG encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(job.error, sizeof job.error, "cannot start the PNG encoder");
        return false;
    }
    // Zero on the first pass; an error in a libpng call below returns here with 1 and job.error
    // filled. Neither png nor info is reassigned after this point, so both still hold their values
    // after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // The 32-bit products cannot wrap while the caller keeps both sides within kMaxPngSide.
    const png_uint_32 outWidth = job.width * job.scale;
    const png_uint_32 outHeight = job.height * job.scale;
    // By default libpng refuses sides above a million pixels; PNG itself allows 2^31 − 1.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_write_fn(png, &job, WriteData, FlushData);
    png_set_IHDR(png, info, outWidth, outHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < job.height; ++y) {
        const std::uint32_t* words = job.pixels + std::size_t{y} * job.width;
        png_bytep out = job.row;
        for (std::uint32_t x = 0; x < job.width; ++x) {
            // Red is the low byte: 0x00112233 is written as 33, 22, 11, and repeated scale times
            // to widen the pixel.
            const std::uint32_t w = words[x];
            for (std::uint32_t k = 0; k < job.scale; ++k) {
                *out++ = static_cast<png_byte>(w & 0xFF);
                *out++ = static_cast<png_byte>((w >> 8) & 0xFF);
                *out++ = static_cast<png_byte>((w >> 16) & 0xFF);
            }
        }
        // The same row goes out scale times to stretch the picture downwards: 2 rows at scale 4
        // become 8.
        for (std::uint32_t k = 0; k < job.scale; ++k) {
            png_write_row(png, job.row);
        }
        // An empty function is skipped. Calls come once per source row, so scale 4 reports 4, 8,
        // 12 and so on.
        if (*job.written) {
            (*job.written)((std::uint64_t{y} + 1) * job.scale);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string WritePng(std::FILE* file, const std::uint32_t* pixels, std::uint32_t width,
                     std::uint32_t height, std::uint32_t scale,
                     const std::function<void(std::uint64_t rows)>& written) {
    std::vector<png_byte> row;
    try {
        // Allocated outside WriteRows, because a longjmp there would skip the vector's destructor.
        row.resize(PngRowBytes(std::uint64_t{width} * scale));
    } catch (const std::bad_alloc&) {
        return "not enough memory for a picture row";
    }
    PngJob job{file, pixels, width, height, scale, &written, row.data(), {}};
    return WriteRows(job) ? std::string() : std::string(job.error);
}

}  // namespace feldorin::cli
