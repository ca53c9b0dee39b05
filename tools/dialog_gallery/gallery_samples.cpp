#include "gallery_samples.h"

#include <wx/dialog.h>
#include <wx/html/helpfrm.h>

#include <filesystem>
#include <functional>
#include <map>

#include "capture/video_cap.h"
#include "capture/video_codec_names.h"
#include "dialogs/dlg_compression.h"
#include "dialogs/dlg_debug_info.h"
#include "dialogs/dlg_new_rec.h"
#include "dialogs/dlg_rec_list.h"
#include "dialogs/dlg_rec_start.h"
#include "dialogs/dlg_select_cap_device.h"
#include "dialogs/dlg_set_audio_property.h"
#include "dialogs/dlg_set_video_option.h"
#include "dialogs/dlg_stream_sources.h"
#include "dialogs/dlg_video_display.h"
#include "dialogs/dlg_video_format.h"
#include "dialogs/dlg_video_source.h"
#include "dialogs/help_viewer.h"
#include "dialogs/version_dlg.h"
#include "fake_capture_user_interface.h"
#include "mock_capture_driver.h"
#include "platform/local_time.h"
#include "schedule/yoyaku_schedule.h"

namespace tovalen::gallery {
namespace {

wxWindow* g_shown = nullptr;  // owned by wx

void InstallController() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  CVideoCap::Install({std::make_unique<::testing::NiceMock<testing::MockCaptureDriver>>(),
                      std::make_unique<testing::FakeCaptureUserInterface>()});
}

SYoyaku Reservation(const char* start, int minutes, const char* title, const char* file) {
  SYoyaku yoyaku;
  yoyaku.timeStart = static_cast<Time32>(ParseLocalTime(start).value_or(0));
  yoyaku.spanDuration = minutes * 60;
  yoyaku.strTitle = title;
  yoyaku.strFileName = file;
  return yoyaku;
}

wxWindow* NewRec() {
  auto* dialog = new CDlgNewRec();
  dialog->SetYoyaku(Reservation("2030-12-24 23:45:05", 30, "年末特番", "/home/user/Videos/tokuban.avi"));
  return dialog;
}

wxWindow* RecList() {
  static CYoyakuSchedule schedule;
  schedule.ClearYoyaku();
  schedule.AddYoyaku(Reservation("2030-04-01 07:00:00", 15, "朝のニュース", "/home/user/Videos/news.avi"));
  schedule.AddYoyaku(
      Reservation("2030-04-01 21:00:00", 54, "ドキュメンタリー 海の生き物", "/home/user/Videos/umi.avi"));
  schedule.AddYoyaku(Reservation("2030-04-02 19:30:00", 30, "料理番組", "/home/user/Videos/ryouri.avi"));
  auto* dialog = new CDlgRecList();
  dialog->SetDocument(&schedule);
  return dialog;
}

wxWindow* SelectDevice() {
  auto* dialog = new CDlgSelectCapDevice();
  dialog->SetDevices({{0, "USB2.0 HD UVC WebCam: /dev/video0", "V4L2 6.1.0"}, {1, "テストパターン", "Tovalen 1.0"}});
  return dialog;
}

wxWindow* StreamSourcesSample() {
  // A file of the gallery's own, made afresh each time.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "tovalen-gallery-streams.conf";
  std::filesystem::remove(file);
  const StreamSources streams(file);
  streams.Add({"玄関カメラ", "rtsp://admin:himitsu@192.168.1.20:554/Streaming/Channels/101"}, 1);
  streams.Add({"ニュース チャンネル", "http://192.168.1.5:40772/api/channel/GR/27/stream.ts"}, 2);
  streams.Add({"マルチキャスト", "udp://@239.0.0.1:1234"}, 3);
  auto* dialog = new CDlgStreamSources();
  dialog->SetStreams(streams);
  dialog->SetDeviceCounter([] { return std::size_t{4}; });
  return dialog;
}

wxWindow* RecStart() {
  static CYoyakuSchedule schedule;
  schedule.ClearYoyaku();
  schedule.AddYoyaku(
      Reservation("2030-04-01 21:00:00", 54, "ドキュメンタリー 海の生き物", "/home/user/Videos/umi.avi"));
  auto* dialog = new CDlgRecStart();
  dialog->SetDocument(&schedule);
  return dialog;
}

wxWindow* VideoFormat() {
  DeviceSettings settings;
  settings.size = {640, 480};
  settings.pixelFormat = "yuyv422";
  static VideoFormatModel model({{"yuyv422", {{640, 480}, {320, 240}}}, {"mjpeg", {{1280, 720}, {640, 480}}}},
                                settings);
  return new CDlgVideoFormat(nullptr, model);
}

wxWindow* VideoSource() {
  static VideoSourceModel model(
      {"Camera 1"}, {{"brightness", 0, 255, 1, 128}, {"contrast", 0, 255, 1, 32}, {"saturation", 0, 255, 1, 64}},
      DeviceSettings{});
  return new CDlgVideoSource(nullptr, model);
}

wxWindow* VideoDisplay() {
  static VideoDisplayModel model{DeviceSettings{}};
  return new CDlgVideoDisplay(nullptr, model);
}

wxWindow* Compression() {
  static CompressionModel model{DeviceSettings{}, AllVideoCodecs()};
  return new CDlgCompression(nullptr, model);
}

wxWindow* Help() {
  HelpViewer::Instance().SetBook(TOVALEN_GALLERY_HELP_BOOK);
  ShowHelp(nullptr, help_page::kNewRec);
  return wxTopLevelWindows.GetLast()->GetData();
}

wxWindow* Audio() {
  auto* dialog = new CDlgSetAudioProperty();
  dialog->SetAudioProperty(SAudioProperty{});
  return dialog;
}

wxWindow* VideoOption() {
  auto* dialog = new CDlgSetVideoOption();
  dialog->SetVideoOption(SVideoOption{});
  return dialog;
}

const std::map<std::string, std::function<wxWindow*()>>& Samples() {
  static const std::map<std::string, std::function<wxWindow*()>> samples = {
      {"new-rec", NewRec},
      {"rec-list", RecList},
      {"select-device", SelectDevice},
      {"stream-sources", StreamSourcesSample},
      {"audio", Audio},
      {"video-option", VideoOption},
      {"debug-info", [] { return new CDlgDebugInfo(); }},
      {"about", [] { return new CVersionDlg(); }},
      {"rec-start", RecStart},
      {"video-format", VideoFormat},
      {"video-source", VideoSource},
      {"video-display", VideoDisplay},
      {"compression", Compression},
      {"help", Help},
  };
  return samples;
}

}  // namespace

wxWindow* ShowSample(const std::string& name) {
  InstallController();
  const auto found = Samples().find(name);
  if (found == Samples().end()) return nullptr;
  g_shown = found->second();
  g_shown->Show();
  return g_shown;
}

void CloseSample() {
  if (dynamic_cast<wxHtmlHelpFrame*>(g_shown) != nullptr) {
    HelpViewer::Instance().CloseAll();
  } else if (g_shown != nullptr) {
    g_shown->Destroy();
  }
  g_shown = nullptr;
}

std::string SampleNames() {
  std::string names;
  for (const auto& [name, make] : Samples()) names += (names.empty() ? "" : " ") + name;
  return names;
}

}  // namespace tovalen::gallery
