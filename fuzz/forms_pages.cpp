// Arbitrary bytes as a form of the per-user data folder, shown by a form
// host on a session screen: the form is loaded, each of its top-level
// controls is asked for as a page (running enter and exit actions, making
// and destroying the windows of pictures, animations, embedded forms and
// texts), the screen is drawn, Escape and the previous page are tried, and
// the host is updated, at one of three scales (chosen by the first byte).
// The engine's fatal reports (unknown form, animation or picture names) are
// a normal outcome here.
// The browser opener is kept out of reach: PATH holds an empty folder, and
// the process cannot start others (a filter of system calls refuses a new
// process at once, where a fork of a sanitized process would take a tenth
// of a second for every web page a form opens). The sanitizers cannot start
// their symbolizer either: reports show addresses, which
// "llvm-symbolizer -e fuzz_forms_pages <address>" names.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "FuzzFatalHook.h"
#include "FuzzObjectText.h"
#include "FuzzTempFolder.h"
#include "core/files/CMemFileBuf.h"
#include "forms/CForm.h"
#include "forms/pages/CFormManagerWindow.h"
#include "graphics/fonts/CFont.h"
#include "graphics/frames/CDirtyRectFrame.h"
#include "graphics/frames/CFrame.h"
#include "graphics/images/CFrameList.h"
#include "graphics/sequences/CSequenceList.h"
#include "os/FatalReport.h"
#include "os/Platform.h"
#include "windows/screen/CScreenWindow.h"

namespace
{
FuzzTempFolder g_Folder("forms_pages");

// Glyphs of fixed widths, so that texts lay out without font files.
class CFuzzFont : public CFont
{
public:
    CFuzzFont() { m_HeightWithoutDecenders = 10; }
    CFrame* GetFrame(unsigned int code) override
    {
        if (!GrowGlyphArray(code))
            return nullptr;
        if (!m_ppGlyphFrames[code])
        {
            CFrame* frame = new CFrame;
            frame->Initialize(code == ' ' ? 4 : 5, 10, 16);
            m_ppGlyphFrames[code] = frame;
        }
        return m_ppGlyphFrames[code];
    }
};

struct Stage
{
    CFuzzFont font;
    CDirtyRectFrame back;
    CScreenWindow* screen = nullptr;
    std::string formPath;
};
Stage* g_Stage = nullptr;

// New processes fail with EAGAIN; threads (sharing the memory, as the
// sanitizers' own helpers do) start as before. clone3 answers "not
// implemented", so that the C library falls back to clone. Internet sockets
// are refused too: page actions may start web transfers, and a fuzzed form
// must not reach hosts the fuzzer made up.
void RefuseNewProcessesAndNetwork()
{
    sock_filter const filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 3),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    sock_fprog const program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                                const_cast<sock_filter*>(filter)};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        std::abort();
}

void AddPicture(char const* name, unsigned width, unsigned height)
{
    CFrame* frame = new CFrame();
    frame->Initialize(width, height, 32);
    DefaultFrameList.AddObjectToList(frame, name);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFatalReportHookForTesting(&ThrowInsteadOfExiting);
    std::string const root = g_Folder.Path();
    for (char const* sub : {"/home", "/data", "/config", "/bin"})
        mkdir((root + sub).c_str(), 0700);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("PATH", (root + "/bin").c_str(), 1);
    RefuseNewProcessesAndNetwork();

    AddPicture("(first)", 4, 4);
    AddPicture("Box", 40, 30);
    AddPicture("Banner", 300, 60);
    CSequence* spinner = new CSequence();
    spinner->SetFPS(12.0f);
    for (int i = 0; i < 2; ++i)
    {
        CFrame* frame = new CFrame();
        frame->Initialize(20, 12, 32);
        spinner->AddFrame(frame, false, false);
    }
    DefaultSequenceList.AddObjectToList(spinner, "Spinner");
    CForm* inner = new CForm();
    CObjectStream stream;
    std::string const text = "CForm\n{\nFields=Array\n{\nItem Count=1\nField=CFormFrameControl\n{\n"
                             "Control Name=Inner\nChild Controls=Array\n{\nItem Count=1\n"
                             "Child Control=CFormStaticControl\n{\nText=Embedded\n}\n}\n}\n}\n}\n";
    stream.Open(MemoryOf(text.data(), text.size()), FILEMODE_READ, CObjectStream::kReferencesDisabled);
    inner->ReadAscii(&stream);
    FormList.AddObjectToList(inner, "Inner");

    g_Stage = new Stage();
    g_Stage->back.SetNumBuffers(1);
    g_Stage->back.Initialize(720, 540, 16);
    g_Stage->screen = new CScreenWindow(&g_Stage->back, &g_Stage->font);
    g_Stage->screen->SetFont(&g_Stage->font);
    char folder[1024];
    if (!Mac_BuildSafeDataDirectory(folder, static_cast<int>(sizeof folder)))
        std::abort();
    g_Stage->formPath = std::string(folder) + "Fuzz.guiform.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    float const scales[3] = {1.0f, 0.75f, 0.5f};
    float const scale = scales[data[0] % 3];
    ++data;
    --size;
    // Only forms that read without a fatal report reach the host, so that a
    // report never leaves a half-read form behind.
    try
    {
        CForm form;
        CObjectStream input;
        input.Open(MemoryOf(data, size), FILEMODE_READ, CObjectStream::kReferencesDisabled);
        if (!form.ReadAscii(&input))
            return 0;
    }
    catch (FatalReported const&)
    {
        return 0;
    }
    FILE* file = fopen(g_Stage->formPath.c_str(), "wb");
    if (!file)
        std::abort();
    fwrite(data, 1, size, file);
    fclose(file);

    // A host of its own for each input, as a session has.
    CFormManagerWindow* host = new CFormManagerWindow(g_Stage->screen, 720, 540, scale);
    g_Stage->screen->AddChild(host, CRAzadav::WP_NONE, nullptr, 0, 0, CRAzadav::STYLE_NO_PARENT_GROW);
    try
    {
        if (host->LoadNewForm(CJString("Fuzz"), CJString("")))
        {
            CForm* form = host->GetCurrentForm();
            for (unsigned i = 0; form && i < form->GetNumControls() && i < 8; ++i)
            {
                CFormControl* control = form->GetControl(i);
                host->GotoPage(control ? control->m_Name : CJString());
                g_Stage->screen->Draw();
                // An action may have loaded another form.
                form = host->GetCurrentForm();
            }
            host->KeyDown(27);
            host->GotoPreviousPage();
            g_Stage->screen->Draw();
        }
    }
    catch (FatalReported const&)
    {
    }
    try
    {
        host->DestroyExistingWindowControls();
    }
    catch (FatalReported const&)
    {
    }
    host->Update(0.01f);
    // A fatal report thrown through a page switch (where the real one would
    // end the process) can leave windows that no page holds any more; the
    // embedded list form outlives the host, so its controls forget their
    // windows before the host takes them away.
    if (CForm* inner = FormList.GetObject("Inner"))
        for (unsigned i = 0; i < inner->GetNumControls(); ++i)
            inner->DestroyWindowControls(i);
    delete host;
    return 0;
}
