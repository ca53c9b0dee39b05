#include "capture/stream_sources.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "capture/stream_url.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace tovalen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(StreamUrl, CredentialsAreMaskedWhereverTheUrlHoldsThem) {
  EXPECT_EQ(MaskedUrl("rtsp://admin:s3cret@192.168.1.5:554/Streaming/101"), "rtsp://***@192.168.1.5:554/Streaming/101");
  EXPECT_EQ(MaskedUrl("http://tv.example/live.ts?user=me&password=s3cret&ch=4#top"),
            "http://tv.example/live.ts?user=me&password=***&ch=4#top");
  EXPECT_EQ(MaskedUrl("srt://127.0.0.1:9000?mode=caller&Passphrase=longsecret"),
            "srt://127.0.0.1:9000?mode=caller&Passphrase=***");
  // An "@" after the host is no user name.
  EXPECT_EQ(MaskedUrl("http://cam.local/a@b.mjpg"), "http://cam.local/a@b.mjpg");
  EXPECT_EQ(MaskedUrl("udp://239.0.0.1:1234"), "udp://239.0.0.1:1234");

  const std::string url = "rtsp://admin:s3cret@cam/1";
  EXPECT_EQ(WithoutCredentials("cannot open " + url + " twice: " + url, url),
            "cannot open rtsp://***@cam/1 twice: rtsp://***@cam/1");
  // A library that prints the credentials alone.
  EXPECT_EQ(WithoutCredentials("401 Unauthorized for admin:s3cret", url), "401 Unauthorized for ***");
  EXPECT_EQ(WithoutCredentials("no credentials here", "http://cam/1"), "no credentials here");

  EXPECT_TRUE(IsStreamScheme("RTSPS://cam/1"));
  EXPECT_FALSE(IsStreamScheme("file:///etc/passwd"));
  EXPECT_FALSE(IsStreamScheme("/home/me/x.ts"));
}

class StreamSourcesTest : public ::testing::Test {
 protected:
  std::vector<StreamSource> Added(std::initializer_list<StreamSource> sources) {
    for (const StreamSource& source : sources) streams.Add(source, 1);
    return streams.Load();
  }

  StreamRefusal RefusalOf(const std::function<void()>& change) {
    try {
      change();
    } catch (const StreamRefused& refused) {
      EXPECT_THAT(refused.what(), Not(HasSubstr("s3cret")));
      return refused.Reason();
    }
    ADD_FAILURE() << "not refused";
    return StreamRefusal::kEmptyName;
  }

  TempDir dir;
  StreamSources streams{dir.File("config/tovalen/streams.conf")};
};

TEST_F(StreamSourcesTest, AreKeptInTheOrderAddedAndAChangeKeepsItsPlace) {
  EXPECT_TRUE(streams.Load().empty());
  Added({{"玄関カメラ", "rtsp://admin:s3cret@10.0.0.5/1"},
         {"  NHK  ", " http://tv.local/1.ts\n"},
         {"C", "udp://@:1234"}});
  streams.Change("NHK", {"NHK G", "http://tv.local/2.ts"});
  EXPECT_THAT(streams.Load(),
              ElementsAre(StreamSource{"玄関カメラ", "rtsp://admin:s3cret@10.0.0.5/1"},
                          StreamSource{"NHK G", "http://tv.local/2.ts"}, StreamSource{"C", "udp://@:1234"}));
  EXPECT_EQ(streams.Remove("NHK G"), 1u);
  EXPECT_THAT(streams.Load(), ElementsAre(StreamSource{"玄関カメラ", "rtsp://admin:s3cret@10.0.0.5/1"},
                                          StreamSource{"C", "udp://@:1234"}));
  // Readable by the owner only: the URLs hold passwords. A file made by hand is restricted too.
  struct stat info {};
  ASSERT_EQ(::stat(streams.File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::chmod(streams.File().c_str(), 0644), 0);
  streams.Change("C", {"C", "udp://@:1235"});
  ASSERT_EQ(::stat(streams.File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StreamSourcesTest, RefusesWhatCannotBeAStreamAndChangesNothing) {
  Added({{"cam", "rtsp://admin:s3cret@10.0.0.5/1"}, {"tv", "http://tv.local/1.ts"}});
  const std::string before = ReadFileBytes(streams.File());
  const StreamSource ok{"new", "http://tv.local/2.ts"};
  EXPECT_EQ(RefusalOf([&] { streams.Add({" ", ok.url}, 3); }), StreamRefusal::kEmptyName);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"a\tb", ok.url}, 3); }), StreamRefusal::kNameNotText);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"a\nb", ok.url}, 3); }), StreamRefusal::kNameNotText);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"\xff\xfe", ok.url}, 3); }), StreamRefusal::kNameNotText);
  EXPECT_EQ(RefusalOf([&] { streams.Add({std::string(80, 'x'), ok.url}, 3); }), StreamRefusal::kNameTooLong);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"cam", "rtsp://admin:s3cret@other/1"}, 3); }), StreamRefusal::kNameTaken);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"f", "file:///home/me/s3cret.ts"}, 3); }), StreamRefusal::kNotAStreamUrl);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"f", "ftp://me:s3cret@host/x.ts"}, 3); }), StreamRefusal::kNotAStreamUrl);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"f", "cam.local/stream"}, 3); }), StreamRefusal::kNotAStreamUrl);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"f", "http://host/a b.ts"}, 3); }), StreamRefusal::kUrlNotText);
  EXPECT_EQ(RefusalOf([&] { streams.Add({"f", "http://host/a\x01.ts"}, 3); }), StreamRefusal::kUrlNotText);
  EXPECT_EQ(RefusalOf([&] { streams.Add(ok, 10); }), StreamRefusal::kNoRoom);
  EXPECT_EQ(RefusalOf([&] { streams.Change("tv", {"cam", ok.url}); }), StreamRefusal::kNameTaken);
  EXPECT_EQ(RefusalOf([&] { streams.Change("none", ok); }), StreamRefusal::kUnknownName);
  EXPECT_EQ(RefusalOf([&] { streams.Remove("none"); }), StreamRefusal::kUnknownName);
  EXPECT_THAT(
      [&] {
        try {
          streams.Add({"f", "file:///x.ts"}, 3);
        } catch (const StreamRefused& refused) {
          return std::string(refused.what());
        }
        return std::string();
      }(),
      HasSubstr("local file"));
  EXPECT_EQ(ReadFileBytes(streams.File()), before);
  // The last free index may still be taken.
  streams.Add(ok, 9);
  EXPECT_EQ(streams.Load().size(), 3u);
}

TEST_F(StreamSourcesTest, AFileThatIsNotOursIsAnErrorAndIsNeverOverwritten) {
  Added({{"cam", "rtsp://cam/1"}});
  for (const std::string& damage :
       {std::string("cam\trtsp://cam/1\ngarbage\n"), std::string("cam\trtsp://cam/1\ncam\thttp://x/1\n"),
        std::string("x\tfile:///etc/shadow\n")}) {
    WriteFileBytes(streams.File(), damage);
    EXPECT_THROW(streams.Load(), FileError);
    EXPECT_THROW(streams.Add({"new", "http://tv.local/1.ts"}, 1), FileError);
    EXPECT_THROW(streams.Remove("cam"), FileError);
    EXPECT_EQ(ReadFileBytes(streams.File()), damage);
  }
  try {
    streams.Load();
  } catch (const FileError& error) {
    EXPECT_THAT(error.what(), HasSubstr(streams.File().string() + ": line 1"));
  }
  // Comments and blank lines, as a hand-edited file has them, are no damage.
  WriteFileBytes(streams.File(), "# mine\n\ncam\trtsp://cam/1\r\n");
  EXPECT_THAT(streams.Load(), ElementsAre(StreamSource{"cam", "rtsp://cam/1"}));
}

}  // namespace
}  // namespace tovalen
