#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <memory>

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
#include "dialogs/version_dlg.h"
#include "dialogs/wx_text.h"
#include "platform/clock.h"
#include "res/resource_ids.h"
#include "schedule/yoyaku_schedule.h"
#include "support/dialog_driver.h"
#include "support/reservation.h"
#include "support/temp_dir.h"
#include "video_cap_test_access.h"

namespace tovalen::testing {
namespace {

// The titles are what the window manager shows, so no screenshot of a bare X server has them.
TEST(DialogTitles, EachDialogCarriesItsJapaneseTitleAndTemplateId) {
  CDlgNewRec newRec;
  CDlgRecList recList;
  CDlgSelectCapDevice selectDevice;
  CDlgSetAudioProperty audio;
  CDlgSetVideoOption videoOption;
  CDlgDebugInfo debugInfo;
  CVersionDlg about;
  CDlgRecStart recStart;
  CDlgStreamSources streams;
  const std::vector<std::tuple<wxDialog*, const char*, int>> expected = {
      {&newRec, "録画予約編集", res::IDD_DLG_NEW_REC},
      {&recList, "録画予約一覧", res::IDD_DLG_REC_LIST},
      {&selectDevice, "キャプチャデバイスの選択", res::IDD_DLG_SELECT_CAP_DEVICE},
      {&audio, "オーディオの設定", res::IDD_DLG_SET_AUDIO_PROPERTY},
      {&videoOption, "その他のビデオの設定", res::IDD_DLG_SET_VIDEO_OPTION},
      {&debugInfo, "デバッグ情報", res::IDD_DLG_DEBUG_INFO},
      {&about, "Tovalenのバージョン情報", res::IDD_ABOUTBOX},
      {&recStart, "予約録画状況", res::IDD_DLG_REC_START},
      {&streams, "ネットワークストリーム", res::IDD_DLG_STREAM_SOURCES},
  };
  for (const auto& [dialog, title, id] : expected) {
    EXPECT_EQ(ToUtf8(dialog->GetTitle()), title);
    EXPECT_EQ(dialog->GetId(), id) << title;
  }
}

constexpr std::int64_t kNow = 1'900'000'000;

// Every dialog of the program, opened with contents as a user meets them.
class EveryDialog : public VideoCapTest {
 protected:
  EveryDialog() {
    const SYoyaku yoyaku = Reservation(kNow + 600, 1800, "ドキュメンタリー 海の生き物", "/home/user/Videos/umi.avi");
    schedule.AddYoyaku(yoyaku);
    auto newRec = std::make_unique<CDlgNewRec>();
    newRec->SetYoyaku(yoyaku);
    auto recList = std::make_unique<CDlgRecList>();
    recList->SetDocument(&schedule);
    auto selectDevice = std::make_unique<CDlgSelectCapDevice>();
    selectDevice->SetDevices({{0, "テストパターン", "libavfilter 8.44.100"}});
    auto recStart = std::make_unique<CDlgRecStart>();
    recStart->SetDocument(&schedule);
    StreamSources sources(streamsDir.File("streams.conf"));
    sources.Add({"玄関カメラ", "rtsp://admin:secret@192.168.1.20:554/Streaming/Channels/101"}, 1);
    auto streams = std::make_unique<CDlgStreamSources>();
    streams->SetStreams(sources);
    Add(std::move(newRec));
    Add(std::move(recList));
    Add(std::move(selectDevice));
    Add(std::make_unique<CDlgSetAudioProperty>());
    Add(std::make_unique<CDlgSetVideoOption>());
    Add(std::make_unique<CDlgDebugInfo>());
    Add(std::make_unique<CVersionDlg>());
    Add(std::move(recStart));
    Add(std::move(streams));
    Add(std::make_unique<CDlgVideoFormat>(nullptr, videoFormat));
    Add(std::make_unique<CDlgVideoSource>(nullptr, videoSource));
    Add(std::make_unique<CDlgVideoDisplay>(nullptr, videoDisplay));
    Add(std::make_unique<CDlgCompression>(nullptr, compression));
  }
  ~EveryDialog() override {
    // The recording window closes only through Cancel; the others go with their owners.
    for (auto& dialog : dialogs) {
      if (auto* recStart = dynamic_cast<CDlgRecStart*>(dialog.get())) recStart->RequestClose();
    }
  }

  void Add(std::unique_ptr<wxDialog> dialog) {
    dialog->InitDialog();
    dialog->Show();
    dialogs.push_back(std::move(dialog));
  }

  // The controls a user sees, in tab order.
  static std::vector<wxWindow*> Controls(wxWindow* dialog) {
    std::vector<wxWindow*> controls;
    for (wxWindow* child : dialog->GetChildren()) {
      if (child->IsShown() && !child->IsTopLevel()) controls.push_back(child);
    }
    return controls;
  }

  static std::string Name(wxDialog* dialog, wxWindow* control) {
    return ToUtf8(dialog->GetTitle()) + ": " + ToUtf8(control->GetClassInfo()->GetClassName()) + " \"" +
           ToUtf8(control->GetLabel()) + "\" id " + std::to_string(control->GetId());
  }

  ScopedFakeClock clock{kNow};
  TempDir streamsDir;
  CYoyakuSchedule schedule;
  VideoFormatModel videoFormat{{{"yuyv422", {{640, 480}, {320, 240}}}}, DeviceSettings{}};
  VideoSourceModel videoSource{{"Camera 1"}, {{"brightness", 0, 255, 1, 128}}, DeviceSettings{}};
  VideoDisplayModel videoDisplay{DeviceSettings{}};
  CompressionModel compression{DeviceSettings{}, AllVideoCodecs()};
  std::vector<std::unique_ptr<wxDialog>> dialogs;
};

bool Encloses(wxWindow* box, wxWindow* control) {
  return dynamic_cast<wxStaticBox*>(box) != nullptr && box->GetRect().Contains(control->GetRect());
}

// How far below the control the next one in its column starts.
int GapBelow(const std::vector<wxWindow*>& controls, wxWindow* control) {
  const wxRect rect = control->GetRect();
  int gap = INT_MAX;
  for (wxWindow* other : controls) {
    const wxRect below = other->GetRect();
    if (below.y > rect.GetBottom() && below.x < rect.GetRight() && rect.x < below.GetRight())
      gap = std::min(gap, below.y - rect.GetBottom() - 1);
  }
  return gap;
}

// The templates were drawn for another desktop's font: with this one's, a caption cut short or
// wrapped, or a control drawn over its neighbour, is what the fitted layout must prevent.
TEST_F(EveryDialog, NoControlIsSmallerThanItsBestSizeAndNoneOverlapsAnother) {
  for (auto& dialog : dialogs) {
    const std::vector<wxWindow*> controls = Controls(dialog.get());
    for (wxWindow* control : controls) {
      const wxSize size = control->GetSize();
      const wxSize best = control->GetBestSize();
      // Lists and edit boxes scroll; a panel holds what it is given.
      const bool scrolls =
          dynamic_cast<wxListBox*>(control) != nullptr || dynamic_cast<wxTextCtrl*>(control) != nullptr;
      if (dynamic_cast<wxPanel*>(control) == nullptr) {
        EXPECT_TRUE((scrolls || size.x >= best.x) && size.y >= best.y)
            << Name(dialog.get(), control) << " is " << size.x << "x" << size.y << ", needs " << best.x << "x"
            << best.y;
      }
      EXPECT_TRUE(wxRect(dialog->GetClientSize()).Contains(control->GetRect())) << Name(dialog.get(), control);
      // A month calendar is as tall as the month it draws, with the template's gap to what follows.
      if (dynamic_cast<wxCalendarCtrl*>(control) != nullptr) {
        EXPECT_EQ(size.y, wxCalendarCtrl(dialog.get(), wxID_ANY).GetBestSize().y) << Name(dialog.get(), control);
        EXPECT_LE(GapBelow(controls, control), dialog->ConvertDialogToPixels(wxSize(0, 10)).y + 1);
      }
    }
    for (std::size_t a = 0; a < controls.size(); ++a) {
      for (std::size_t b = a + 1; b < controls.size(); ++b) {
        // Buttons stacked in one column take one width.
        if (dynamic_cast<wxButton*>(controls[a]) && dynamic_cast<wxButton*>(controls[b]) &&
            controls[a]->GetPosition().x == controls[b]->GetPosition().x) {
          EXPECT_EQ(controls[a]->GetSize().x, controls[b]->GetSize().x)
              << Name(dialog.get(), controls[a]) << " beside " << Name(dialog.get(), controls[b]);
        }
        if (!controls[a]->GetRect().Intersects(controls[b]->GetRect())) continue;
        EXPECT_TRUE(Encloses(controls[a], controls[b]) || Encloses(controls[b], controls[a]))
            << Name(dialog.get(), controls[a]) << " overlaps " << Name(dialog.get(), controls[b]);
      }
    }
  }
}

// The underlined letter of a caption, or 0.
char Mnemonic(const wxString& label) {
  const std::string text = ToUtf8(label);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '&') {
      if (text[i + 1] != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
      ++i;
    }
  }
  return 0;
}

// Alt+letter as the X server delivers it to the dialog's window, through GTK and wx alike.
void PressAlt(wxDialog* dialog, char letter) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(static_cast<GtkWidget*>(dialog->GetHandle()))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = GDK_MOD1_MASK;
  event->key.keyval = gdk_unicode_to_keyval(static_cast<guint32>(letter));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), event->key.keyval, &keys,
                                        &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Whether the keyboard focus of the dialog is in the control (or in a part of it).
bool HasFocus(wxDialog* dialog, wxWindow* control) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog->GetHandle()));
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// GTK presses a button a moment after its key, so the test waits for the press to finish.
constexpr std::chrono::seconds kPressLimit{10};

// Driven by the captions themselves, so a new mnemonic is covered the day it is written: a
// prompt's letter takes the focus to the control after it, a button's letter presses it, a
// radio button's or a check box's takes the focus to it, from whichever control has the focus.
TEST_F(EveryDialog, EveryUnderlinedLetterReachesItsControlFromEveryControl) {
  for (auto& dialog : dialogs) {
    const std::vector<wxWindow*> controls = Controls(dialog.get());
    wxWindow* pressed = nullptr;
    std::vector<std::pair<char, std::size_t>> mnemonics;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const char letter = Mnemonic(controls[i]->GetLabel());
      if (letter == 0) continue;
      mnemonics.emplace_back(letter, i);
      if (dynamic_cast<wxButton*>(controls[i]) != nullptr) {
        controls[i]->Bind(wxEVT_BUTTON, [&pressed, button = controls[i]](wxCommandEvent&) { pressed = button; });
      }
    }
    for (wxWindow* from : controls) {
      if (!from->CanAcceptFocus() || dynamic_cast<wxStaticBox*>(from) != nullptr) continue;
      for (const auto& [letter, index] : mnemonics) {
        wxWindow* owner = controls[index];
        for (wxWindow* control : controls) control->Enable();  // a disabled target takes no focus
        from->SetFocus();
        const std::string what = Name(dialog.get(), owner) + " from " + Name(dialog.get(), from);
        ASSERT_TRUE(HasFocus(dialog.get(), from)) << what;
        pressed = nullptr;
        PressAlt(dialog.get(), letter);
        if (dynamic_cast<wxButton*>(owner) != nullptr) {
          EXPECT_TRUE(RunLoopUntil([&] { return pressed == owner; }, kPressLimit)) << what;
        } else if (dynamic_cast<wxStaticText*>(owner) != nullptr) {
          ASSERT_LT(index + 1, controls.size()) << what;
          EXPECT_TRUE(HasFocus(dialog.get(), controls[index + 1])) << what;
        } else {
          EXPECT_TRUE(HasFocus(dialog.get(), owner)) << what;
          // A radio button or check box holds the keyboard until its press has finished.
          auto* widget = static_cast<GtkWidget*>(owner->GetHandle());
          EXPECT_TRUE(RunLoopUntil([&] { return (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_ACTIVE) == 0; },
                                   kPressLimit))
              << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovalen::testing
