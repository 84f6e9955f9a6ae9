// Modal dialogs built from the templates in res/, and dialog data exchange. No Qt here.
//
//     class CAboutDlg : public CDialog {
//     public:
//         CAboutDlg() : CDialog(100) {}
//         CString m_versionText;
//     protected:
//         void DoDataExchange(CDataExchange* pDX) override {
//             CDialog::DoDataExchange(pDX);
//             DDX_Text(pDX, 1013, m_versionText);
//         }
//         DECLARE_MESSAGE_MAP()
//     };
//
// DoModal creates the window and its controls from the template, sends WM_INITDIALOG
// (OnInitDialog, whose base version runs UpdateData(FALSE)), shows the window and runs a
// modal loop until EndDialog or PostQuitMessage; then it destroys the window (WM_DESTROY
// while the controls still exist), detaches every subclassed member object, and returns
// the result. DoModal may be called again on the same object: the window is created anew
// and DDX_Control subclasses the members again.
//
// Commands IDOK and IDCANCEL go to the virtual OnOK (UpdateData(TRUE), then EndDialog(IDOK))
// and OnCancel (EndDialog(IDCANCEL)); Enter sends the default button's command (IDOK when
// there is none), Escape and the window's Close send IDCANCEL.
#pragma once

#include "platform/gui/controls.h"
#include "platform/gui/wnd.h"

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // The dialog's result: EndDialog's value, -1 when the template is missing or the loop
    // ended by PostQuitMessage.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    void EndDialog(int result);
    BOOL DestroyWindow() override;
    // Dialog units to pixels with this dialog's font (valid while the window exists).
    void MapDialogRect(LPRECT rect) const;
    void NextDlgCtrl() const;
    void GotoDlgCtrl(CWnd* control);
    BOOL CheckRadioButton(int first, int last, int check);

    UINT m_nIDHelp = 0;
    UINT m_lpszTemplateName = 0;  // the template number
    CWnd* m_pParentWnd = nullptr;

  protected:
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

  private:
    int m_nModalResult = -1;
    bool m_inModalLoop = false;
    void* m_loop = nullptr;  // the running modal loop
    friend struct DialogAccess;
};

// The exchange between a dialog's controls and its members. DoDataExchange is called with
// m_bSaveAndValidate TRUE to read the controls into the members, FALSE to set the controls.
class CDataExchange {
  public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The handle of control `id`; nullptr when the dialog has none (the exchange of that
    // item is then skipped).
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
};

// Subclasses control `id` into `control` unless the object already has a window.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Check box state. Setting the box, a value outside 0..2 first becomes 0.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// The control's text.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
// The control's text as a path: `drivePath` is shown in host form (plat::ShownPath), and
// what the person typed, host or drive form, comes back in drive form (plat::TypedPath).
void DDX_PathText(CDataExchange* pDX, int id, CString& drivePath);
// The index of the checked radio button in the group that starts at `id`.
void DDX_Radio(CDataExchange* pDX, int id, int& value);
