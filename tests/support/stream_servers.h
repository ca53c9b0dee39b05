#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

// Stream servers for the tests, on 127.0.0.1 only. Each runs as a child process in its own process
// group, under `timeout`, and dies with its group when the fixture is destroyed (or, through the
// parent-death signal, when the test process itself dies: so a server is made on a thread that
// outlives it, as the signal comes when the thread that started it ends). Each picks a free port once and keeps
// it across Stop() and Start(), so that a test can kill a server and bring it back where it was.
// A fixture that cannot start throws std::runtime_error with the server's own words.
namespace tovalen::testing {

// What the servers send: a moving test picture and, unless turned off, a 1 kHz tone.
struct StreamSignal {
  int width = 320;
  int height = 240;
  int rate = 25;
  bool sound = true;
  int seconds = 60;  // how long a server sends before it ends by itself
};

// One child process group, killed (SIGKILL to the group) and reaped when destroyed.
class ServerProcess {
 public:
  ServerProcess() = default;
  // Runs `words` under `timeout` bounded by `limit_seconds`, its output in `log`.
  ServerProcess(const std::vector<std::string>& words, std::string log, int limit_seconds);
  ~ServerProcess();
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Running();
  void Kill();
  // The port the process printed as "PORT n" on its output, waiting at most `limit_ms`; throws
  // with the process's output when it did not.
  int WaitForPort(int limit_ms);
  std::string Output() const;

 private:
  pid_t m_pid = -1;
  std::string m_log;
};

// A port on 127.0.0.1 that nothing listens on at the time of asking (TCP, or UDP with its
// neighbour port + 1 free too, for RTP's control channel).
int FreeTcpPort();
int FreeUdpPortPair();

// A live stream over HTTP from one ffmpeg, relayed to any number of clients: MPEG-TS (H.264 and
// AAC) or MJPEG (multipart, no sound).
class HttpStreamServer {
 public:
  enum class Format { kMpegTs, kMjpeg };
  explicit HttpStreamServer(Format format, StreamSignal signal = {});
  std::string Url() const;
  void Stop();
  void Start();

 private:
  Format m_format;
  StreamSignal m_signal;
  TempDir m_dir;
  int m_port = 0;
  ServerProcess m_process;
};

// A live HLS playlist (H.264 and AAC in 1 s MPEG-TS segments) written by ffmpeg into a temporary
// folder and served from it over HTTP. Ready once the playlist names two segments.
class HlsServer {
 public:
  explicit HlsServer(StreamSignal signal = {});
  std::string Url() const;
  void Stop();
  void Start();

 private:
  StreamSignal m_signal;
  TempDir m_dir;
  int m_port = 0;
  ServerProcess m_process;
};

// A playlist served over HTTP whose only segment is a readable MPEG-TS file on this machine,
// named by its absolute file:// URL; a reader that follows it reads a local file.
class LocalFilePlaylistServer {
 public:
  LocalFilePlaylistServer();
  std::string Url() const;
  std::string LocalFile() const;

 private:
  TempDir m_dir;
  ServerProcess m_process;
  int m_port = 0;
};

// ffmpeg sending MPEG-TS to 127.0.0.1:PORT, bare over UDP or in RTP (payload type 33, which a
// bare rtp:// URL reads without an SDP). The reader binds the port.
class PacketStreamSender {
 public:
  enum class Transport { kUdp, kRtp };
  explicit PacketStreamSender(Transport transport, StreamSignal signal = {});
  std::string Url() const;
  void Stop();
  void Start();

 private:
  Transport m_transport;
  StreamSignal m_signal;
  TempDir m_dir;
  int m_port = 0;
  ServerProcess m_process;
};

// An RTSP server (GStreamer) at rtsp://127.0.0.1:PORT/live: H.264 and A-law sound, TCP or UDP
// transport as the client asks, behind basic authentication when a user is given.
class RtspServer {
 public:
  explicit RtspServer(std::string user = {}, std::string password = {}, StreamSignal signal = {});
  std::string Url() const;                 // without credentials
  std::string UrlWithCredentials() const;  // rtsp://user:password@... (Url() when there is no user)
  void Stop();
  void Start();

 private:
  std::string m_user;
  std::string m_password;
  StreamSignal m_signal;
  TempDir m_dir;
  int m_port = 0;
  ServerProcess m_process;
};

// ffmpeg as an SRT listener sending MPEG-TS (H.264 and AAC), started again for each caller.
class SrtServer {
 public:
  explicit SrtServer(StreamSignal signal = {});
  std::string Url() const;
  void Stop();
  void Start();

 private:
  StreamSignal m_signal;
  TempDir m_dir;
  int m_port = 0;
  ServerProcess m_process;
};

// A server that accepts connections and never says a word (http://127.0.0.1:PORT/live.ts).
class SilentServer {
 public:
  SilentServer();
  std::string Url() const;

 private:
  TempDir m_dir;
  ServerProcess m_process;
  int m_port = 0;
};

// A server that answers any request with "200 OK" (video/mp2t) and then random bytes.
class GarbageServer {
 public:
  GarbageServer();
  std::string Url() const;

 private:
  TempDir m_dir;
  ServerProcess m_process;
  int m_port = 0;
};

}  // namespace tovalen::testing
