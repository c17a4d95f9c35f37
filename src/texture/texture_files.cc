/*
 * Looks up a model's image by name and decodes it on first use. Results, failures included, are
 * kept by resolved path, so two names for one file share one decoding, while complaints are kept
 * by name.
 */
#include "texture/texture_files.h"

#include <cstdio>

#include "texture/image_decode.h"

namespace {

void report_unused(TextureFiles& files, std::string_view name, const std::string& reason) {
  // insert tells whether the name is new; a repeated one ends here, so each name gives one line at
  // most.
  if (!files.reported.insert(std::string(name)).second) return;
  const std::string line = unused_texture_line(name, reason);
  if (files.report) {
    files.report(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace

std::string unused_texture_line(std::string_view name, const std::string& reason) {
  return "glamber: texture \"" + std::string(name) + "\" is not used: " + reason;
}

const Image* texture_named(TextureFiles& files, std::string_view name) {
  const FolderFile file = find_in_folder(files.folder, name);
  if (file.status != FolderFile::kFound) {
    report_unused(files, name, file.reason);
    return nullptr;
  }
  // The new entry starts as null and stays so on a fault, which keeps a bad file from being read
  // again.
  auto [it, added] = files.images.try_emplace(file.path);
  if (added) {
    std::string bytes;
    ImageDecoding decoding;
    if (!read_regular_file(file.path, bytes, kMostImageFileBytes)) {
      decoding.fault =
          "it cannot be read, or is larger than " + std::to_string(kMostImageFileBytes) + " bytes";
    } else {
      decoding = decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }
    if (decoding.fault.empty()) {
      it->second = std::make_unique<Image>(std::move(decoding.image));
    } else {
      files.faults[file.path] = decoding.fault;
    }
  }
  // Also reached on later calls, so a second name for a failed file gets its own line with the
  // stored reason.
  if (it->second == nullptr) report_unused(files, name, files.faults[file.path]);
  return it->second.get();
}
