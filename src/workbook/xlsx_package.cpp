#include "workbook/xlsx_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace workbook {

struct ZipArchive {
  zip_t* handle = nullptr;
  ~ZipArchive() {
    if (handle != nullptr) {
      zip_discard(handle);
    }
  }
};

namespace {

std::string zipErrorText(zip_error_t* error) {
  return zip_error_strerror(error);
}

// An OLE2 compound file: the container of pre-2007 workbooks and of encrypted packages.
bool isCompoundFile(std::string_view bytes) {
  static constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() < sizeof signature) {
    return false;
  }
  return std::equal(std::begin(signature), std::end(signature), bytes.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// An encrypted package keeps its key data in a stream named EncryptionInfo; the directory of the
// compound file holds stream names in UTF-16LE.
bool hasEncryptionInfo(std::string_view bytes) {
  std::string name;
  for (char c : std::string_view("EncryptionInfo")) {
    name += c;
    name += '\0';
  }
  return bytes.find(name) != std::string_view::npos;
}

}  // namespace

util::Result<Package> openPackage(const std::string& path) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) {
    return bytes.error();
  }
  Package package;
  package.path = path;
  package.bytes = std::move(*bytes);
  if (isCompoundFile(package.bytes)) {
    if (hasEncryptionInfo(package.bytes)) {
      return util::makeError(
          "open " + path +
          ": the workbook is encrypted (protected by a password to open); remove the password "
          "and save it again as .xlsx");
    }
    return util::makeError(
        "open " + path +
        ": the file is an Excel 97-2003 workbook (.xls), not an .xlsx workbook; save it as .xlsx");
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(package.bytes.data(), package.bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return util::makeError("open " + path + ": " + text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    bool notZip = zip_error_code_zip(&error) == ZIP_ER_NOZIP;
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    if (notZip) {
      return util::makeError("open " + path +
                             ": not an .xlsx workbook (the file is not a zip archive)");
    }
    return util::makeError("open " + path + ": damaged .xlsx package: " + text);
  }
  zip_error_fini(&error);
  package.zip = std::make_shared<ZipArchive>();
  package.zip->handle = archive;

  std::uint64_t total = 0;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) != 0) {
      total += st.size;
      if (total > maxUncompressedTotal) {
        return util::makeError("open " + path +
                               ": the package declares more than the limit of 16777216000 bytes "
                               "of uncompressed content");
      }
    }
  }
  return package;
}

bool hasPart(const Package& package, std::string_view name) {
  return zip_name_locate(package.zip->handle, std::string(name).c_str(), ZIP_FL_NOCASE) >= 0;
}

util::Result<std::string> readPart(const Package& package, std::string_view name) {
  zip_t* archive = package.zip->handle;
  std::string partName(name);
  zip_int64_t index = zip_name_locate(archive, partName.c_str(), ZIP_FL_NOCASE);
  if (index < 0) {
    return util::makeError("open " + package.path + ": the part " + partName + " is missing");
  }
  zip_stat_t st;
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return util::makeError("open " + package.path + ": " + partName + ": " + zip_strerror(archive));
  }
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    return util::makeError("open " + package.path + ": " + partName + ": " + zip_strerror(archive));
  }
  std::string out;
  if ((st.valid & ZIP_STAT_SIZE) != 0) {
    out.reserve(static_cast<size_t>(st.size));
  }
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(file, buf, sizeof buf);
    if (n < 0) {
      std::string text = zip_error_strerror(zip_file_get_error(file));
      zip_fclose(file);
      return util::makeError("open " + package.path + ": " + partName + ": " + text);
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(file);
  return out;
}

util::Result<std::string> rebuildPackage(
    const Package& package, const std::map<std::string, std::optional<std::string>>& changes) {
  if (changes.empty()) {
    return package.bytes;
  }
  auto failed = [&](const std::string& text) {
    return util::makeError("save " + package.path + ": " + text);
  };
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written back into this source, which starts as a copy of the original bytes
  // that libzip owns (writing replaces and frees the source's buffers).
  void* copy = std::malloc(package.bytes.size() > 0 ? package.bytes.size() : 1);
  if (copy == nullptr) {
    return failed("out of memory");
  }
  std::memcpy(copy, package.bytes.data(), package.bytes.size());
  zip_source_t* target = zip_source_buffer_create(copy, package.bytes.size(), 1, &error);
  if (target == nullptr) {
    std::free(copy);
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    return failed(text);
  }
  zip_t* archive = zip_open_from_source(target, 0, &error);
  if (archive == nullptr) {
    std::string text = zipErrorText(&error);
    zip_error_fini(&error);
    zip_source_free(target);
    return failed(text);
  }
  zip_error_fini(&error);
  zip_source_keep(target);
  auto abandon = [&](const std::string& text) {
    zip_discard(archive);
    zip_source_free(target);
    return failed(text);
  };

  for (const auto& [name, content] : changes) {
    zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
    if (!content) {
      if (index >= 0 && zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) {
        return abandon(name + ": " + zip_strerror(archive));
      }
      continue;
    }
    zip_source_t* data = zip_source_buffer(archive, content->data(), content->size(), 0);
    if (data == nullptr) {
      return abandon(name + ": " + zip_strerror(archive));
    }
    zip_int64_t written = index >= 0 ? (zip_file_replace(archive, static_cast<zip_uint64_t>(index),
                                                         data, ZIP_FL_ENC_UTF_8) == 0
                                            ? index
                                            : -1)
                                     : zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (written < 0) {
      zip_source_free(data);
      return abandon(name + ": " + zip_strerror(archive));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(written), ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(archive) != 0) {
    return abandon(zip_strerror(archive));
  }

  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(target, &st) != 0 || zip_source_open(target) != 0) {
    std::string text = zip_error_strerror(zip_source_error(target));
    zip_source_free(target);
    return failed(text);
  }
  out.resize(static_cast<size_t>(st.size));
  zip_int64_t n = zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  if (n < 0 || static_cast<size_t>(n) != out.size()) {
    return failed("reading the new package back failed");
  }
  return out;
}

}  // namespace workbook
