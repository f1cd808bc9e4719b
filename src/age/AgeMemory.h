// Where libgcrypt takes its memory from. Internal to fe_age.
#pragma once

#include <cstddef>

namespace fe::age {

// Called once, before libgcrypt is initialised: installs the allocation functions
// (AgeMemory.cpp).
void InstallGcryptAllocator();

// One implementation per system: a block of Size bytes (a multiple of LargeGranule) straight
// from the system, and its return; nullptr when there is no memory.
extern const std::size_t LargeGranule;
void* MapLargeBlock(std::size_t Size);
void UnmapLargeBlock(void* Block, std::size_t Size);

} // namespace fe::age
