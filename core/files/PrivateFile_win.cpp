// The Windows side of PrivateFile.h: access lists naming the member's
// account alone, and a replace through MoveFileEx.
#include "core/files/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <vector>
// (windows.h before the headers that build on it)
#include <windows.h>
#include <aclapi.h>

namespace privatefile {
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

} // namespace privatefile
