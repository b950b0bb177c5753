// The two disks the firmware mounts at start-up: the RAM disk on a block of 0xC00010 bytes and the
// flash disk on the 64 KiB boundary inside a block of 0x310000 bytes, both registered in the volume list.
#pragma once

namespace fw {

// False when the block cannot be had (nothing is left mounted by the failed step).
bool CreateRamDisk();
bool CreateFlashDisk();
// Formats the RAM disk, restores the archive, deletes "\temp" and checks the RAM disk, reformatting it
// when it is corrupt; each step under its start-up message.
void PrepareDisks();
// Unregisters and destroys both disks and frees their blocks.
void FreeDisks();

}  // namespace fw
