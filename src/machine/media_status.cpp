#include <mutex>

#include "disk/disk.h"
#include "machine/machine.h"
#include "memory/memory.h"

namespace kelvo {

namespace {

// The copy changes on the machine owner's thread and is read on others; a lock, as it holds
// strings and is taken a few times a second at most.
std::mutex media_mutex;
media_status media;

}  // namespace

void publish_media_status() {
    media_status now;
    now.cartridge_size = cartridge_size();
    now.cartridge_name = cartridge_name();
    now.cartridge_description = cartridge_description();
    now.disk_in = disk_image != nullptr;
    if (now.disk_in) now.disk_path = installed_disk_source().path;
    std::lock_guard lock(media_mutex);
    media = std::move(now);
}

media_status published_media_status() {
    std::lock_guard lock(media_mutex);
    return media;
}

}  // namespace kelvo
