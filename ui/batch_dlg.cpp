#include "ui/batch_dlg.h"

CBatchDlg::CBatchDlg(const char* title, UINT templateId, UINT aboutCmd, UINT aboutTextId,
                     UINT helpMissingId, UINT wavFilterId, UINT readOnlyId, UINT cannotDeleteOldId,
                     UINT cannotDeleteTempId, UINT cannotRenameId, UINT overwriteAskId,
                     UINT overwriteOneId, UINT overwriteTwoId, UINT overwriteThreeId,
                     UINT overwriteManyId, UINT cannotOpenId, UINT stopTextId, UINT cannotPlayId,
                     UINT playSourceTextId, UINT playResultTextId, UINT needSpaceId,
                     UINT noCapacityId, UINT cannotCreateFolderId, UINT badDriveId,
                     UINT cdromDriveId, UINT removableDriveId, UINT noHomepageId,
                     UINT progressTimeId, UINT progressNoTimeId, UINT batchEndCmd)
    : CDialog(templateId, nullptr),
      m_aboutCmd(aboutCmd),
      m_aboutTextId(aboutTextId),
      m_helpMissingId(helpMissingId),
      m_wavFilterId(wavFilterId),
      m_readOnlyId(readOnlyId),
      m_cannotDeleteOldId(cannotDeleteOldId),
      m_cannotDeleteTempId(cannotDeleteTempId),
      m_cannotRenameId(cannotRenameId),
      m_overwriteAskId(overwriteAskId),
      m_overwriteOneId(overwriteOneId),
      m_overwriteTwoId(overwriteTwoId),
      m_overwriteThreeId(overwriteThreeId),
      m_overwriteManyId(overwriteManyId),
      m_cannotOpenId(cannotOpenId),
      m_stopTextId(stopTextId),
      m_cannotPlayId(cannotPlayId),
      m_playSourceTextId(playSourceTextId),
      m_playResultTextId(playResultTextId),
      m_needSpaceId(needSpaceId),
      m_noCapacityId(noCapacityId),
      m_cannotCreateFolderId(cannotCreateFolderId),
      m_badDriveId(badDriveId),
      m_cdromDriveId(cdromDriveId),
      m_removableDriveId(removableDriveId),
      m_noHomepageId(noHomepageId),
      m_progressTimeId(progressTimeId),
      m_progressNoTimeId(progressNoTimeId),
      m_batchEndCmd(batchEndCmd),
      m_title(title),
      m_lastFolder("."),
      m_fileCount(0),
      m_inputsReadOnly(0),
      m_inputsOnCdRom(0),
      m_runFinished(0) {}

CBatchDlg::~CBatchDlg() = default;

BOOL CBatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CString about;
    about.LoadString(m_aboutTextId);
    if (!about.IsEmpty()) {
        CMenu* menu = GetSystemMenu(FALSE);
        if (menu != nullptr) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, m_aboutCmd, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

CString CBatchDlg::InputsCaption() const {
    const CString& first = m_inputs[0];
    return m_title + " : " + first.Mid(first.ReverseFind('\\') + 1);
}

void CBatchDlg::DiscardResults() {}

// Save. Until runs produce results the Save button stays disabled and there is nothing to
// save, so the command is ignored rather than closing the window.
void CBatchDlg::OnOK() {}

// Exit. Without a run or unsaved results there is nothing to stop or ask about.
void CBatchDlg::OnCancel() {
    CDialog::OnCancel();
}
