#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "capture/ffmpeg/default_audio_input.h"
#include "capture/ffmpeg/filter_graph_source.h"
#include "capture/ffmpeg/v4l2_device.h"
#include "capture/ffmpeg/video_codecs.h"
#include "capture/ffmpeg/wrapped_frame.h"
#include "capture/stream_sources.h"
#include "driver_fixture.h"
#include "support/wait_until.h"

namespace tovalen::testing {
namespace {

using namespace tovalen::ffmpeg;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Optional;

TEST(SystemDeviceCatalog, ListsTheTestPatternThenTheStreamsAndAnAddedStreamMovesNoIndex) {
  TempDir devices;
  WriteFileBytes(devices.File("video0"), "not a device");
  WriteFileBytes(devices.File("videoX"), "");
  const StreamSources streams(devices.File("streams.conf"));
  SystemDeviceCatalog catalog(devices.Path().string(), streams.File());
  const auto listed = catalog.Enumerate();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->Name(), "テストパターン");
  EXPECT_THAT(listed[0]->Version(), ::testing::StartsWith("libavfilter "));

  streams.Add({"玄関", "rtsp://admin:s3cret@127.0.0.1:8554/cam"}, listed.size());
  streams.Add({"tv", "http://127.0.0.1:8080/live.ts"}, listed.size() + 1);
  const auto withStreams = catalog.Enumerate();
  ASSERT_EQ(withStreams.size(), 3u);
  EXPECT_EQ(withStreams[0]->Name(), "テストパターン");
  EXPECT_EQ(withStreams[1]->Name(), "玄関");
  EXPECT_EQ(withStreams[1]->Version(), "rtsp://***@127.0.0.1:8554/cam");
  EXPECT_EQ(withStreams[2]->Name(), "tv");
  EXPECT_NE(withStreams[1]->SettingsKey(), withStreams[0]->SettingsKey());

  // A damaged streams file loses the streams, never the devices before them.
  WriteFileBytes(streams.File(), "damaged");
  const auto damaged = catalog.Enumerate();
  ASSERT_EQ(damaged.size(), 1u);
  EXPECT_EQ(damaged[0]->Name(), "テストパターン");
}

TEST(V4l2Nodes, AreListedInNodeOrder) {
  TempDir devices;
  for (const char* name : {"video10", "video2", "video0", "vbi0", "video"}) WriteFileBytes(devices.File(name), "");
  EXPECT_THAT(ListVideoNodes(devices.Path().string()),
              ElementsAre(devices.File("video0"), devices.File("video2"), devices.File("video10")));
}

class Devices : public DriverTest {};

TEST_F(Devices, DescriptionsAreTheDevicesAndNothingBeyond) {
  MakeDriver({std::make_shared<TestPatternDevice>(), std::make_shared<FaultyDevice>(FaultPlan{})});
  EXPECT_EQ(driver->GetDriverDescription(0)->name, "テストパターン");
  EXPECT_TRUE(driver->GetDriverDescription(1));
  EXPECT_FALSE(driver->GetDriverDescription(2));
  EXPECT_FALSE(driver->GetDriverDescription(-1));
}

TEST_F(Devices, ANodeThatIsGoneCannotBeConnected) {
  MakeDriver({std::make_shared<V4l2Device>(
      dir.File("video0"), V4l2Identity{"Camera", "uvcvideo", "usb-1", "uvcvideo 6.1.0", true, false})});
  window = driver->CreateCaptureWindow({}, {});
  EXPECT_FALSE(driver->DriverConnect(window, 0));
  EXPECT_FALSE(driver->DriverConnect(window, 1));
  EXPECT_FALSE(driver->GetStatus(window));
  EXPECT_FALSE(driver->DriverGetCaps(window));
}

// The first picture an input of the test pattern gives at 320x240, as its raw bytes: the device
// hands its own pictures on by reference.
std::string FirstPicture(int input) {
  VideoRequest request;
  request.settings.size = {320, 240};
  request.settings.input = input;
  request.frameRate = {30, 1};
  request.encoderPixelFormat = AV_PIX_FMT_YUVJ420P;
  OpenedSource source = TestPatternDevice().OpenVideo(request);
  if (!source || !*source || !IsWrappedFrame((*source)->Parameters())) return "";
  PacketPtr packet = MakePacket();
  WaitUntil([&] { return (*source)->Read(*packet).status != ReadStatus::kAgain; }, 5s);
  FramePtr frame = MakeFrame();
  if (RefWrappedFrame(*packet, *frame) < 0) return "";
  const auto format = static_cast<AVPixelFormat>(frame->format);
  std::string bytes(PictureBytes((*source)->Parameters(), *packet), '\0');
  av_image_copy_to_buffer(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), frame->data,
                          frame->linesize, format, frame->width, frame->height, 1);
  return bytes;
}

double MeanDifference(const std::string& a, const std::string& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
  return sum / static_cast<double>(a.size());
}

TEST_F(Devices, TheTestPatternReportsWhatItOffers) {
  Connect();
  const auto caps = driver->DriverGetCaps(window);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->fHasOverlay, 1u);
  EXPECT_EQ(caps->fHasDlgVideoFormat, 1u);
  EXPECT_EQ(caps->fHasDlgVideoSource, 1u);
  EXPECT_EQ(caps->fHasDlgVideoDisplay, 1u);
  const auto status = driver->GetStatus(window);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->uiImageWidth, 320u);
  EXPECT_EQ(status->uiImageHeight, 240u);
  EXPECT_FALSE(status->fCapturingNow);

  // Stored settings name inputs by index: the noisy picture came last. It is the test picture
  // under noise, and the same again when opened again, so that a benchmark can make it anew.
  const TestPatternDevice pattern;
  EXPECT_THAT(pattern.Inputs(), ElementsAre("Test picture", "Colour bars", "Noisy test picture"));
  EXPECT_THAT(pattern.VideoFormats().front().sizes, Contains(FrameSize{3840, 2160}));
  const std::string plain = FirstPicture(0);
  const std::string noisy = FirstPicture(2);
  ASSERT_EQ(plain.size(), 320u * 240 * 3 / 2);
  ASSERT_EQ(noisy.size(), plain.size());
  EXPECT_EQ(FirstPicture(2), noisy);
  EXPECT_GT(MeanDifference(plain, noisy), 1.0);
  EXPECT_LT(MeanDifference(plain, noisy), 10.0);
  EXPECT_GT(MeanDifference(plain, FirstPicture(1)), 30.0);  // the bars are another picture
  // A graph that cannot be made, or makes no picture, is an error, not a source.
  EXPECT_FALSE(FilterGraphSource::Open("nosuchfilter"));
  EXPECT_FALSE(FilterGraphSource::Open("anullsrc"));
  EXPECT_FALSE(FilterGraphSource::Open("testsrc2,split[a][b]"));
}

TEST_F(Devices, StatusCountsTheCaptureWhileItRunsAndAfter) {
  Connect();
  std::optional<SCapStatus> during;
  driver->SetCallbackOnVideoStream(window, [&](CaptureWindowHandle handle, const SVideoHeader&) {
    during = driver->GetStatus(handle);
    if (during->dwCurrentVideoFrame >= 15) driver->CaptureStop(handle);
    return true;
  });
  ASSERT_TRUE(driver->FileSetCaptureFile(window, target));
  ASSERT_TRUE(driver->CaptureSequence(window));
  ASSERT_TRUE(during);
  EXPECT_TRUE(during->fCapturingNow);
  EXPECT_GE(during->dwCurrentVideoFrame, 15u);
  const auto after = driver->GetStatus(window);
  EXPECT_FALSE(after->fCapturingNow);
  EXPECT_EQ(after->dwCurrentVideoFrame, LastOutcome().framesCaptured);
  EXPECT_EQ(after->dwCurrentVideoFramesDropped, 0u);
  EXPECT_NEAR(after->dwCurrentWaveSamples, after->dwCurrentTimeElapsedMS * 44.1, 44100 * 0.07);
}

TEST_F(Devices, SetUpAndAudioFormatAreCheckedAndKept) {
  Connect();
  EXPECT_FALSE(driver->SetAudioFormat(window, WaveFormat(44100, 24, 2)));
  SWaveFormat inconsistent = WaveFormat(22050, 16, 2);
  inconsistent.nBlockAlign = 2;
  EXPECT_FALSE(driver->SetAudioFormat(window, inconsistent));
  SCaptureParms set = parms;
  set.dwRequestMicroSecPerFrame = 0;
  EXPECT_FALSE(driver->CaptureSetSetup(window, set));
  set.dwRequestMicroSecPerFrame = 40000;
  set.dwIndexSize = 324000;
  ASSERT_TRUE(driver->CaptureSetSetup(window, set));
  EXPECT_THAT(driver->CaptureGetSetup(window), Optional(set));
}

class Preview : public DriverTest {
 protected:
  Preview() {
    host = std::make_shared<CountingWindowHost>();
    services.windowHost = host;
  }
  std::shared_ptr<CountingWindowHost> host;
};

TEST_F(Preview, PreviewDrawsAtThePreviewRateAndOverlayEveryFrame) {
  Connect();
  // The frames allowed in the time that really passed: a busy machine oversleeps.
  auto mark = std::chrono::steady_clock::now();
  const auto atMost = [&mark](double perSecond) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return static_cast<int>(seconds * perSecond) + 2;
  };
  driver->SetPreviewRate(window, 100);
  ASSERT_TRUE(driver->Preview(window, true));
  ASSERT_TRUE(WaitUntil([&] { return host->last->frames >= 5; }, 10s));
  const int previewFrames = host->last->frames.exchange(0);
  const int previewLimit = atMost(10);
  ASSERT_TRUE(driver->Overlay(window, true));
  EXPECT_FALSE(driver->GetStatus(window)->fLiveWindow);
  ASSERT_TRUE(WaitUntil([&] { return host->last->frames >= 18; }, 10s));
  const int overlayFrames = host->last->frames.exchange(0);
  const int overlayLimit = atMost(30);
  // At most one frame per 100 ms; every one of the 30 a second.
  EXPECT_LE(previewFrames, previewLimit);
  EXPECT_LE(overlayFrames, overlayLimit);
  EXPECT_FALSE(host->last->badImage);
  ASSERT_TRUE(driver->Overlay(window, false));
  std::this_thread::sleep_for(100ms);
  host->last->frames = 0;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host->last->frames, 0);
}

TEST_F(Preview, FramesFitTheWindowKeepingTheirShape) {
  DeviceSettings settings;
  settings.size = {640, 360};
  Connect(settings);
  ASSERT_TRUE(driver->ResizeWindow(window, 400, 400));
  EXPECT_EQ(host->last->resizedWidth, 400);
  ASSERT_TRUE(driver->Overlay(window, true));
  ASSERT_TRUE(WaitUntil([&] { return host->last->frames > 0; }, 2s));
  EXPECT_EQ(host->last->lastWidth, 400);
  EXPECT_EQ(host->last->lastHeight, 225);
}

TEST_F(Preview, TheCapturesFramesAreDrawnDuringTheCapture) {
  Connect();
  // At this preview rate the capture would show its first frame alone; the overlay offers every
  // frame, of which a busy machine's renderer skips those it has no room for, never most.
  driver->SetPreviewRate(window, 60'000);
  ASSERT_TRUE(driver->Overlay(window, true));
  driver->SetCallbackOnVideoStream(window, [&](CaptureWindowHandle handle, const SVideoHeader&) {
    headers.emplace_back();
    if (headers.size() == 30) driver->CaptureStop(handle);
    return true;
  });
  ASSERT_TRUE(driver->FileSetCaptureFile(window, target));
  // The live picture ends as the capture starts, with at most the few frames it holds.
  const int drawnBefore = host->last->frames;
  ASSERT_TRUE(driver->CaptureSequence(window));
  EXPECT_GE(host->last->frames - drawnBefore, 10);
  EXPECT_TRUE(driver->GetStatus(window)->fOverlayWindow);  // and the overlay goes on afterwards
}

TEST_F(Devices, WithoutASurfaceNothingIsDrawnButPreviewIsOn) {
  Connect();
  EXPECT_TRUE(driver->Preview(window, true));
  EXPECT_TRUE(driver->GetStatus(window)->fLiveWindow);
  EXPECT_EQ(driver->PreviewFramesShown(window), 0u);
}

TEST(PreviewFit, KeepsTheShapeOrFillsTheWindow) {
  EXPECT_EQ(PreviewRenderer::FitSize({640, 480}, {320, 320}, {true, true}), (FrameSize{320, 240}));
  EXPECT_EQ(PreviewRenderer::FitSize({640, 480}, {400, 240}, {true, true}), (FrameSize{320, 240}));
  EXPECT_EQ(PreviewRenderer::FitSize({640, 480}, {400, 240}, {true, false}), (FrameSize{400, 240}));
  EXPECT_EQ(PreviewRenderer::FitSize({640, 480}, {400, 240}, {false, true}), (FrameSize{640, 480}));
}

}  // namespace
}  // namespace tovalen::testing

namespace tovalen::testing {
namespace {

TEST(DefaultAudioInput, IsThereOrAbsentButNeverAnError) {
  // No sound server or card on a build machine gives no source and no error: video only.
  const ffmpeg::OpenedSource opened = ffmpeg::OpenDefaultAudioInput({44100, 2});
  ASSERT_TRUE(opened);
  if (*opened) {
    EXPECT_EQ((*opened)->Parameters().codec_type, AVMEDIA_TYPE_AUDIO);
  }
}

}  // namespace
}  // namespace tovalen::testing
