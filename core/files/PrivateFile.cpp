#include "core/files/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#ifdef _WIN32
#include <QRandomGenerator>
#include <algorithm>
#include <string>
#include <vector>
// (windows.h before the headers that build on it)
#include <windows.h>
#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace privatefile {
#ifndef _WIN32
namespace {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace
#endif

#ifdef _WIN32
namespace {

// The member's account, as the process's token names it.
std::vector<BYTE> currentUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    return ok ? user : std::vector<BYTE>{};
}

PSID sidOf(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// An access list of one entry: everything for the member's account, and
// for a folder handed on to what is made inside it.
struct OwnerOnlyAcl {
    explicit OwnerOnlyAcl(bool folder) : user(currentUser())
    {
        if (user.empty())
            return;
        EXPLICIT_ACCESS_W access{};
        access.grfAccessPermissions = GENERIC_ALL;
        access.grfAccessMode = SET_ACCESS;
        access.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
        access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        access.Trustee.TrusteeType = TRUSTEE_IS_USER;
        access.Trustee.ptstrName = static_cast<LPWSTR>(sidOf(user));
        if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
            acl = nullptr;
    }
    ~OwnerOnlyAcl() { ::LocalFree(acl); }
    OwnerOnlyAcl(const OwnerOnlyAcl&) = delete;
    OwnerOnlyAcl& operator=(const OwnerOnlyAcl&) = delete;
    std::vector<BYTE> user;
    PACL acl = nullptr;
};

std::wstring nativePath(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString(); }

bool writeAll(HANDLE file, const QByteArray& content)
{
    const char* data = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<qint64>(left, 1 << 20));
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The descriptor of an owner-only file or folder, for the call that creates it.
struct OwnerOnlyDescriptor {
    explicit OwnerOnlyDescriptor(bool folder) : access(folder)
    {
        valid = access.acl && ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
            && ::SetSecurityDescriptorDacl(&descriptor, TRUE, access.acl, FALSE)
            && ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }
    SECURITY_ATTRIBUTES* attributes() { return valid ? &attributes_ : nullptr; }
    OwnerOnlyAcl access;
    SECURITY_DESCRIPTOR descriptor{};
    bool valid = false;

private:
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
};

} // namespace

bool replace(const QString& path, const QByteArray& content)
{
    OwnerOnlyDescriptor owner(false);
    if (!owner.attributes())
        return false;
    const std::wstring target = nativePath(path);
    // CREATE_NEW under a fresh name: no other process or planted file can share it.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L"." + QString::number(QRandomGenerator::system()->generate64(), 36).toStdWString();
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, owner.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = writeAll(file, content) && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    if (!ok || !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool makeFolder(const QString& dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(QFileInfo(dir).absoluteFilePath()).path();
    if (!QDir().mkpath(parent))
        return false;
    // The access list given as the folder is made (set afterwards, it would
    // leave a moment when the folder is open to others).
    OwnerOnlyDescriptor owner(true);
    if (!owner.attributes())
        return false;
    return ::CreateDirectoryW(nativePath(dir).c_str(), owner.attributes()) || QFileInfo(dir).isDir();
}

bool closeToOthers(const QString& path)
{
    OwnerOnlyAcl access(false);
    std::wstring native = nativePath(path);
    return access.acl
        && ::SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   access.acl, nullptr)
        == ERROR_SUCCESS;
}

bool isOwnerOnly(const QString& path)
{
    std::wstring native = nativePath(path);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> user = currentUser();
    bool ownerOnly = dacl != nullptr && !user.empty(); // no list at all lets everybody in
    for (DWORD i = 0; ownerOnly && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ownerOnly = ::GetAce(dacl, i, &entry);
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (ownerOnly && header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
            // (The system itself is no other account: it may open everything anyway.)
            ownerOnly = ::EqualSid(sid, sidOf(user)) || ::IsWellKnownSid(sid, WinLocalSystemSid);
        }
    }
    ::LocalFree(descriptor);
    return ownerOnly;
}
#else
bool replace(const QString& path, const QByteArray& content)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // mkstemp creates the file exclusively with mode 0600 under a fresh name,
    // so no other process or planted link can share it.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
    ok = ok && ::fchmod(fd, 0600) == 0;
    ok = ok && writeAll(fd, content.constData(), static_cast<size_t>(content.size()));
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool makeFolder(const QString& dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    return QDir().mkpath(dir)
        && QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool closeToOthers(const QString& path) { return ::chmod(QFile::encodeName(path).constData(), 0600) == 0; }

bool isOwnerOnly(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) == 0;
}
#endif

} // namespace privatefile
