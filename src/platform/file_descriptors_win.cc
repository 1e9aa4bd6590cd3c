// File identity and positioned reads on Windows, for C runtime descriptors:
// the identity from GetFileInformationByHandle (the C runtime's stat gives
// every file the same inode, 0), reads through ReadFile with an offset.
#include "platform/file_descriptors.h"

#include <windows.h>

#include <io.h>

namespace velmor {

bool OpenFileIdentity(int fd, uint64_t& device, uint64_t& file) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  device = info.dwVolumeSerialNumber;
  file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

long ReadFileAt(int fd, void* buffer, size_t size, uint64_t offset) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(h, buffer, want, &got, &at)) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(got);
}

}  // namespace velmor
