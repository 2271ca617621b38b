/*
 * Composes the paths of recall's two embedding files, both inside the ".index" folder of the brain
 * directory; nothing is created or checked on disk here.
 */
#include "brain/index/sources.hpp"

#include "brain/layout.hpp"

namespace vessarin::brain::index {

stdfs::path recall_index_dir(const stdfs::path& workspace) { return brain_dir(workspace) / ".index"; }
stdfs::path embeddings_cache_path(const stdfs::path& workspace) {
  return recall_index_dir(workspace) / "embeddings.json";
}
stdfs::path learned_embeddings_path(const stdfs::path& workspace) {
  return recall_index_dir(workspace) / "embeddings-learned.json";
}

}  // namespace vessarin::brain::index
