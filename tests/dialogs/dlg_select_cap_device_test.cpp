#include "dialogs/dlg_select_cap_device.h"

#include <gmock/gmock.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "dialogs/dlg_stream_sources.h"
#include "dialogs/wx_text.h"
#include "res/resource_ids.h"
#include "support/dialog_driver.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace tovalen::testing {
namespace {

using ::testing::ElementsAre;

const std::vector<SCapDriverInfo> kDevices = {{0, "Webcam", "V4L2 6.1"}, {3, "テストパターン", ""}};

std::vector<std::string> Lines(wxListBox* list) {
  std::vector<std::string> lines;
  for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(ToUtf8(list->GetString(i)));
  return lines;
}

TEST(SelectCapDeviceDialog, ListsNameAndVersionOfEachDeviceWithNoneChosen) {
  CDlgSelectCapDevice dialog;
  dialog.SetDevices(kDevices);
  TraceCapture trace;
  dialog.InitDialog();
  auto* list = ControlOf<wxListBox>(&dialog, res::IDC_LIST_CAP_DEVICE);
  EXPECT_THAT(Lines(list), ElementsAre("Webcam    V4L2 6.1", "テストパターン    "));
  EXPECT_EQ(list->GetSelection(), wxNOT_FOUND);
  EXPECT_THAT(trace.Pieces(), ElementsAre("D: ", "Webcam    V4L2 6.1", "\n", "D: ", "テストパターン    ", "\n"));
}

TEST(SelectCapDeviceDialog, OkGivesTheChosenPositionOrMinusOne) {
  CDlgSelectCapDevice untouched;
  untouched.SetDevices(kDevices);
  untouched.InitDialog();
  Click(&untouched, res::IDOK);
  EXPECT_EQ(untouched.GetSelectedIndex(), -1);
  EXPECT_EQ(untouched.GetReturnCode(), res::IDOK);

  CDlgSelectCapDevice chosen;
  chosen.SetDevices(kDevices);
  chosen.InitDialog();
  ControlOf<wxListBox>(&chosen, res::IDC_LIST_CAP_DEVICE)->SetSelection(1);
  Click(&chosen, res::IDOK);
  EXPECT_EQ(chosen.GetSelectedIndex(), 1);  // the position, not the device's own index 3
}

TEST(SelectCapDeviceDialog, CancelKeepsMinusOne) {
  CDlgSelectCapDevice dialog;
  dialog.SetDevices(kDevices);
  dialog.InitDialog();
  ControlOf<wxListBox>(&dialog, res::IDC_LIST_CAP_DEVICE)->SetSelection(0);
  Click(&dialog, res::IDCANCEL);
  EXPECT_EQ(dialog.GetSelectedIndex(), -1);
  EXPECT_EQ(dialog.GetReturnCode(), res::IDCANCEL);
}

// The streams dialog: the devices it may add to are counted by the controller in the program.
class StreamSourcesDialog : public ::testing::Test {
 protected:
  StreamSourcesDialog() {
    dialog.SetStreams(streams);
    dialog.SetDeviceCounter([this] { return devicesListed; });
    dialog.InitDialog();
  }

  void Enter(const std::string& name, const std::string& url) {
    ControlOf<wxTextCtrl>(&dialog, res::IDC_EDIT_STREAM_NAME)->SetValue(ToWx(name));
    ControlOf<wxTextCtrl>(&dialog, res::IDC_EDIT_STREAM_URL)->SetValue(ToWx(url));
  }
  void Select(int line) {
    list->SetSelection(line);
    wxCommandEvent event(wxEVT_LISTBOX, res::IDC_LIST_STREAM);
    event.SetInt(line);
    event.SetEventObject(list);
    list->HandleWindowEvent(event);
  }
  std::string Field(int id) { return ToUtf8(ControlOf<wxTextCtrl>(&dialog, id)->GetValue()); }

  TempDir dir;
  StreamSources streams{dir.File("streams.conf")};
  std::size_t devicesListed = 1;
  MessageBoxRecorder boxes;
  CDlgStreamSources dialog;
  wxListBox* list = ControlOf<wxListBox>(&dialog, res::IDC_LIST_STREAM);
};

TEST_F(StreamSourcesDialog, AddsChangesInPlaceAndRemovesShowingNoPassword) {
  EXPECT_TRUE(Lines(list).empty());
  Enter("玄関", "rtsp://admin:s3cret@127.0.0.1:8554/cam");
  Click(&dialog, res::IDC_BUTTON_STREAM_ADD);
  Enter("tv", "http://127.0.0.1:8080/live.ts");
  Click(&dialog, res::IDC_BUTTON_STREAM_ADD);
  EXPECT_THAT(Lines(list), ElementsAre("玄関    rtsp://***@127.0.0.1:8554/cam", "tv    http://127.0.0.1:8080/live.ts"));
  EXPECT_EQ(Field(res::IDC_EDIT_STREAM_URL), "");  // an added stream leaves the fields empty
  EXPECT_TRUE(dialog.Changed());

  // Changing shows the stored URL whole in its field only, and keeps the stream's place.
  Select(0);
  EXPECT_EQ(Field(res::IDC_EDIT_STREAM_NAME), "玄関");
  EXPECT_EQ(Field(res::IDC_EDIT_STREAM_URL), "rtsp://admin:s3cret@127.0.0.1:8554/cam");
  Enter("玄関カメラ", "rtsp://admin:n3w@127.0.0.1:8554/cam2");
  Click(&dialog, res::IDC_BUTTON_STREAM_CHANGE);
  EXPECT_THAT(Lines(list),
              ElementsAre("玄関カメラ    rtsp://***@127.0.0.1:8554/cam2", "tv    http://127.0.0.1:8080/live.ts"));
  EXPECT_EQ(streams.Load().front(), (StreamSource{"玄関カメラ", "rtsp://admin:n3w@127.0.0.1:8554/cam2"}));

  Select(1);
  Click(&dialog, res::IDC_BUTTON_STREAM_DELETE);
  EXPECT_THAT(Lines(list), ElementsAre("玄関カメラ    rtsp://***@127.0.0.1:8554/cam2"));
  EXPECT_EQ(streams.Load().size(), 1u);
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(StreamSourcesDialog, ARefusalIsShownAndChangesNothing) {
  Enter("cam", "file:///home/me/x.ts");
  Click(&dialog, res::IDC_BUTTON_STREAM_ADD);
  Enter("cam", "rtsp://127.0.0.1/1");
  devicesListed = 10;
  Click(&dialog, res::IDC_BUTTON_STREAM_ADD);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_THAT(boxes.Texts()[0], ::testing::HasSubstr("file:"));
  EXPECT_EQ(boxes.Texts()[1], DescribeRefusalForUser(StreamRefusal::kNoRoom));
  EXPECT_EQ(boxes.Boxes()[0].caption, "E:");
  EXPECT_TRUE(Lines(list).empty());
  EXPECT_EQ(Field(res::IDC_EDIT_STREAM_NAME), "cam");  // what the user typed stays to be corrected
  EXPECT_FALSE(dialog.Changed());
  EXPECT_TRUE(streams.Load().empty());
}

}  // namespace
}  // namespace tovalen::testing
