// Starts Vellanto from the Start menu. The game keeps config.cfg in its working
// folder, and a shortcut of a per-machine install can name no folder that is
// each user's own; so this runs vellanto.exe, found beside it, in
// %APPDATA%\Vellanto of the user who starts it, made when missing. The
// arguments and the exit status pass through; when the folder cannot be found,
// made or written the game does not start, the status is 1, and the reason
// goes to standard error and into the message box a failed start shows.
//
// SDL's entry in the game would write its standard output and error to
// stdout.txt and stderr.txt beside vellanto.exe, which a standard user may not
// write to under Program Files: the reason a game could not start would be
// lost. So this turns that off (SDL_STDIO_REDIRECT=0), hands the game files of
// those names in the folder it runs in, removes them again when they stay
// empty, as SDL does, and shows what the game said in a message box when it
// ends with status 1, the status of a game that could not start. The box
// always gives a reason: the launcher's own, the game's, or that the game
// said none.
// windows.h comes first: the shell's header builds on it.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t FolderName[] = L"Vellanto";
constexpr wchar_t GameName[] = L"vellanto.exe";
constexpr wchar_t Title[] = L"Vellanto";
// The status of a game that could not start.
constexpr DWORD StartFailed = 1;
// Enough of a file for a message box; the game's reasons are one line.
constexpr DWORD ShownBytes = 4096;

// What Windows says an error code means, as one line.
std::wstring systemMessage(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    const std::size_t end = message.find_last_not_of(L"\r\n. ");
    message.resize(end == std::wstring::npos ? 0 : end + 1);
    if (message.empty()) {
        wchar_t number[16] = {};
        std::swprintf(number, 16, L"0x%08lX", static_cast<unsigned long>(code));
        message = std::wstring(L"error ") + number;
    }
    return message;
}

void showStartFailure(const std::wstring &reason) {
    const std::wstring message = L"Vellanto could not start.\n\n" + reason;
    MessageBoxW(nullptr, message.c_str(), Title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// A GUI program has no console: standard error is seen only when something
// collects it, so the player is shown the reason too.
int refuse(const std::wstring &reason, DWORD code) {
    const std::wstring said = reason + L": " + systemMessage(code);
    std::fwprintf(stderr, L"vellanto: %ls\n", said.c_str());
    std::fflush(stderr);
    showStartFailure(said);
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

// The game's standard output and error, as files the game inherits.
class Output {
  public:
    explicit Output(const std::wstring &folder)
        : paths{folder + L"\\stdout.txt", folder + L"\\stderr.txt"} {
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        for (int i = 0; i < 2 && error == ERROR_SUCCESS; ++i) {
            handles[i] = CreateFileW(paths[i].c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handles[i] == INVALID_HANDLE_VALUE) {
                error = GetLastError();
            }
        }
        if (!ready()) {
            collect();
        }
    }
    ~Output() { close(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // False when a file could not be made; failure() says why.
    bool ready() const { return error == ERROR_SUCCESS; }
    DWORD failure() const { return error; }
    HANDLE standardOutput() const { return handles[0]; }
    HANDLE standardError() const { return handles[1]; }

    // After the game: what it wrote, standard output first; the files that
    // stayed empty are removed.
    std::string collect() {
        close();
        std::string text;
        for (const std::wstring &path : paths) {
            const std::string part = read(path);
            if (part.empty()) {
                DeleteFileW(path.c_str());
            }
            text += part;
        }
        return text;
    }

  private:
    void close() {
        for (HANDLE &handle : handles) {
            if (handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
            }
        }
    }

    static std::string read(const std::wstring &path) {
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return std::string();
        }
        std::string bytes(ShownBytes, '\0');
        DWORD length = 0;
        if (!ReadFile(file, &bytes[0], ShownBytes, &length, nullptr)) {
            length = 0;
        }
        CloseHandle(file);
        bytes.resize(length);
        return bytes;
    }

    std::wstring paths[2];
    HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    DWORD error = ERROR_SUCCESS;
};

// The game's text is in the system's code page, as its C library writes it.
std::wstring widened(const std::string &text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), text.size(), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), text.size(), &wide[0], length);
    const std::size_t end = wide.find_last_not_of(L"\r\n");
    wide.resize(end == std::wstring::npos ? 0 : end + 1);
    return wide;
}

// What the box says of a game that ended with status 1.
std::wstring gameFailure(const std::string &said, const std::wstring &folder) {
    const std::wstring reason = widened(said);
    if (reason.empty()) {
        return L"The game ended with status 1 and said nothing of why.";
    }
    return reason + L"\n\n(kept in " + folder + L")";
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    wchar_t appData[MAX_PATH] = {};
    const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                           SHGFP_TYPE_CURRENT, appData);
    if (found != S_OK) {
        return refuse(L"cannot find or make the folder %APPDATA%", found);
    }
    const std::wstring folder = std::wstring(appData) + L"\\" + FolderName;
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            return refuse(L"cannot make " + folder, error);
        }
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD error =
            attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        return refuse(L"cannot use " + folder + L" for config.cfg", error);
    }

    const std::wstring game = ownFolder() + L"\\" + GameName;
    std::wstring commandLine = L"\"" + game + L"\"";
    if (arguments != nullptr && *arguments != L'\0') {
        commandLine += L" ";
        commandLine += arguments;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // A folder that cannot be written could keep neither config.cfg nor the
    // reason a start failed.
    Output output(folder);
    if (!output.ready()) {
        return refuse(L"cannot write to " + folder, output.failure());
    }
    SetEnvironmentVariableW(L"SDL_STDIO_REDIRECT", L"0");
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output.standardOutput();
    startup.hStdError = output.standardError();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(game.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        output.collect();
        return refuse(L"cannot start " + game, error);
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = StartFailed;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    const std::string said = output.collect();
    if (status == StartFailed) {
        showStartFailure(gameFailure(said, folder));
    }
    return static_cast<int>(status);
}
