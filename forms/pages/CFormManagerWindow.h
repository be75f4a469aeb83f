// The window in which forms are shown. It loads a form by name (the per-user
// data folder first, then the form list), creates the windows of one page at
// a time and of at most one modal page over it, remembers the page shown
// before, keeps the table of text substitutions applied to every loaded form,
// keeps the form string that actions build for web form posts, and runs one
// delayed action after a given number of drawn frames. Form actions and some
// controls reach the most recently constructed host through Instance().
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/CArrayBase.h"
#include "core/text/CJString.h"
#include "windows/toplevel/CMenuWindow.h"

class CForm;
class CFormAction;
class CFormControl;
class CFormFrameControl;

class CFormManagerWindow : public CMenuWindow
{
public:
    CFormManagerWindow(CRAzadav const* themeSource, int width, int height, float scale);
    ~CFormManagerWindow() override;

    // The host constructed last, or null while none exists.
    static CFormManagerWindow* Instance() { return pTheGlobalFormManagerWindow; }

    // Shows the start page of the named form (its first page when the name
    // is empty or unknown), from the data folder's copy of that form when
    // there is one that reads as a form. A copy that cannot be looked at or
    // read, or does not read as a form, is told (ReportFailure) and the form
    // list's form is shown instead; with none of that name, the process ends
    // by the fatal report naming the copy and why. False when the list's
    // form does not load (or when actions of pages load forms from inside
    // one another too deeply); the form shown before then stays current. A
    // name found neither there nor in the form list ends the process with
    // the list's not-found report. The pages shown before lose their windows
    // without running their exit actions: end them first with
    // DestroyExistingWindowControls.
    bool LoadNewForm(CJString const& formName, CJString startPage);
    void GotoPage(CJString const& pageName);
    // Closes a modal page, or returns to the page shown before the current one.
    void GotoPreviousPage();
    // The first control of that name anywhere in the current form, or null.
    CFormControl* FindControl(CJString const& controlName);
    // The modal page when one is shown, else the current page (may be null).
    CFormFrameControl* GetCurrentFrameControl();
    CFormFrameControl* GetCurrentPage() const { return m_pCurrentPage; }
    CFormFrameControl* GetPreviousPage() const { return m_pPreviousPage; }
    CFormFrameControl* GetModalPage() const { return m_pModalPage; }
    CForm* GetCurrentForm() const { return m_pCurrentForm; }
    CJString const& GetFormName() const { return m_FormName; }
    float GetScale() const { return m_Scale; }
    void ChangePictureFormControlImage(CJString const& controlName, CJString const& frameName);

    // Tokens are stored with their delimiters ("<%Name%>"). Add appends even
    // when the token is already there; Set replaces the value of the first
    // entry of that token (case-sensitive) or appends.
    void AddStringSubstitution(CJString const& token, CJString const& value);
    void SetStringSubstitution(CJString const& token, CJString const& value);
    // Two passes over the table in registration order, so tokens brought in
    // by values of the first pass are resolved once more.
    void ApplyStringSubstitutionToAString(CJString& text);
    void ApplyStringSubstitutionToCurrentForm();
    uint32_t GetNumStringSubstitutions() const { return m_SubstitutionTokens.GetCount(); }

    // Keeps a copy of the action and runs it at the end of the (draws + 1)-th
    // draw from now, replacing a pending one. A null action is ignored
    // (false) and leaves a pending one in place.
    bool SetActionToCallAfterSpecifiedNumberOfDraws(CFormAction* action, unsigned int draws);
    void ProcessActionToCallAfterDraws();
    bool HasPendingDelayedAction() const { return m_pActionToCall != nullptr; }

    void CreateWindowControlsOnPage(CFormFrameControl* page);
    void DestroyWindowControlsOnPage(CFormFrameControl* page);
    // Ends every shown page (modal first), running their exit actions.
    void DestroyExistingWindowControls();

    // Deletes the replaced data-folder forms queued before the previous
    // update (their windows have closed by now), then the toolkit update.
    void Update(float seconds) override;
    using CMenuWindow::Draw;
    // The plain window drawing (pages draw their own backgrounds), then
    // the delayed action's count.
    void Draw(COffsetClippedProxyFrame* frame) override;
    bool KeyDown(unsigned int key) override;
    void ParentNotify(CRAzadav* child, CNotifyMessage code) override;

    // Tells the player that something asked for could not be done: a line
    // on standard error and the host program's alert (os/HostServices.h).
    // A session's window also makes the text its last error.
    virtual void ReportFailure(CJString const& title, CJString const& text);
    // Tells the player that no web browser could be started for the address.
    void ReportWebPageNotOpened(CJString const& url);
    // Watches an opener started for the address (os/Platform.h): the update
    // that finds it failed tells the player, as above. The window waits for
    // nothing: a frame only asks for the verdict.
    void WatchWebPageOpener(unsigned watch, CJString const& url);

    // Hooks for a form editor; nothing here calls them.
    bool EditForm(CJString const& formName, CJString const& startPage);
    void EditPage(CJString const& pageName);

    // Built by the form-string actions, sent by the web post control.
    CJString m_FormString;

private:
    // The index of the page among the form's top-level controls, or -1 when
    // it is not one of them.
    static int FindTopLevelIndex(CForm* form, CFormFrameControl* page);
    // Destroys the windows of the pages still shown, without their exit
    // actions, and forgets the pages.
    void ForgetShownPages();
    // Runs the page's exit action, then destroys its windows through the
    // form it belongs to.
    void ExitAndDestroyPage(CFormFrameControl* page, CForm* form);

    // Reports the watched openers that failed, and forgets those that are
    // done.
    void ReportFailedOpeners();

    static CFormManagerWindow* pTheGlobalFormManagerWindow;

    struct SWatchedOpener
    {
        unsigned watch;
        CJString url;
    };
    std::vector<SWatchedOpener> m_WatchedOpeners;

    CArrayNonPOD<CJString> m_SubstitutionTokens;
    CArrayNonPOD<CJString> m_SubstitutionValues;
    float m_Scale;
    CJString m_FormName;
    CForm* m_pCurrentForm;             // owned by the form list or by m_pDataFolderForm
    CFormFrameControl* m_pCurrentPage; // top-level controls of m_pCurrentForm
    CFormFrameControl* m_pPreviousPage;
    CFormFrameControl* m_pModalPage;
    CFormAction* m_pActionToCall; // owned copy
    uint32_t m_DrawsToWait;
    CForm* m_pDataFolderForm;          // owned
    CArrayPOD<CForm*> m_FormsToDelete; // owned: replaced data-folder forms
    uint32_t m_FormsReadyToDelete;     // the first ones, queued before the last update
    uint32_t m_TransitionDepth;        // page switches, loads and endings under way, nested
    uint32_t m_NestedTransitions;      // started by actions of the outermost one

    // Transitions started by the actions of transitions are refused nested
    // deeper than this, or past this many within one outer transition.
    static constexpr uint32_t kMaxTransitionDepth = 16;
    static constexpr uint32_t kMaxNestedTransitions = 16;
    struct CTransition;
};
