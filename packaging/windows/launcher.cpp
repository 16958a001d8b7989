// Starts Vellanto from the Start menu. The game keeps config.cfg in its working
// folder, and a shortcut of a per-machine install can name no folder that is
// each user's own; so this runs vellanto.exe, found beside it, in
// %APPDATA%\Vellanto of the user who starts it, made when missing. The
// arguments and the exit status pass through; when the folder cannot be used
// the game does not start and the status is 1.
// windows.h comes first: the shell's header builds on it.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t FolderName[] = L"Vellanto";
constexpr wchar_t GameName[] = L"vellanto.exe";

// A GUI program has no console: the reason goes to standard error, which is
// seen only when something collects it.
int refuse(const std::wstring &reason) {
    std::fwprintf(stderr, L"vellanto: %ls\n", reason.c_str());
    return 1;
}

std::wstring ownFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], path.size());
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\'));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    wchar_t appData[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                         appData) != S_OK) {
        return refuse(L"cannot find the folder %APPDATA%");
    }
    const std::wstring folder = std::wstring(appData) + L"\\" + FolderName;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return refuse(L"cannot make " + folder);
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return refuse(L"cannot use " + folder + L" for config.cfg");
    }

    const std::wstring game = ownFolder() + L"\\" + GameName;
    std::wstring commandLine = L"\"" + game + L"\"";
    if (arguments != nullptr && *arguments != L'\0') {
        commandLine += L" ";
        commandLine += arguments;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(game.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        return refuse(L"cannot start " + game);
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
