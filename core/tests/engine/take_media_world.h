#pragma once
// An engine that reaches the fake Lyvo service: the service harness's folder, clocks and
// addresses, a spawner that keeps thread bodies until the test runs them, and one take in the
// history whose WAV the fake serves.
#include <gtest/gtest.h>

#include "audio/bytes.h"
#include "engine/engine.h"
#include "engine/engine_step.h"
#include "fake_lyvo/fake_studio.h"
#include "media_test_support.h"
#include "platform/threads.h"
#include "recording_spawner.h"
#include "service_harness.h"

namespace quenlo::test {

struct TakeMediaWorld {
  ServiceHarness h;
  RecordingSpawner spawner{RecordingSpawner::Mode::Keep};
  Engine engine{deps()};
  std::filesystem::path project = h.dir / "Song" / "Song.cpr";
  std::filesystem::path audio = h.dir / "Song" / "Audio";
  Bytes served;

  // The harness's seams and service, with the world's own spawner.
  EngineDeps deps() {
    EngineDeps d = engine_deps_for(Seams{h.clock, h.sleeper, h.env, spawner, h.tools, h.opener,
                                         system_socket_wait(), system_waiter()});
    d.service = h.ctx.config;
    return d;
  }

  TakeMediaWorld() {
    replace_session(*engine.session, h.session());
    Take take;
    take.clip_id = "clip-1";
    take.number = 2;
    take.status = TakeStatus::Ready;
    Request request;
    request.id = "req-1";
    request.instrument = "Bass";
    request.styles = "warm";
    request.tempo = 120.0;
    request.takes = {take};
    Chat chat;
    chat.id = "chat-1";
    chat.project_path = project.string();
    chat.requests = {request};
    engine.chats.chats = {chat};
    engine.project_path = project.string();
    Bytes data;
    for (int i = 0; i < 64; ++i) testing::put_le(data, static_cast<uint16_t>(i * 401 - 9000), 2);
    served = testing::pcm_wav(2, 44100, 16, data);
  }

  Take& take() { return engine.chats.chats[0].requests[0].takes[0]; }

  // The fake serves `served` as the clip's WAV.
  void serve_take() {
    fake::FakeClip clip;
    clip.media["wav"] = std::string(fake::MEDIA_PREFIX) + "clip-1.wav";
    h.fake.studio().serve_media("clip-1.wav", std::string(served.begin(), served.end()));
    h.fake.studio().add_clip("clip-1", clip);
  }

  // Runs the worker threads started so far, then one engine step that applies their events.
  void run_jobs_and_step() {
    spawner.run_kept();
    engine_step(engine, std::nullopt);
  }

  // Runs the worker threads started so far and applies the events they sent, without the rest
  // of a step (which would start a queued insert at once).
  std::vector<WorkerEvent> run_jobs_and_apply_events() {
    spawner.run_kept();
    std::vector<WorkerEvent> events;
    while (auto event = engine.event_rx.try_receive()) {
      events.push_back(*event);
      apply_worker_event(engine, std::move(*event));
    }
    return events;
  }

  std::string status_text() const { return engine.status ? engine.status->text : std::string(); }
};

}  // namespace quenlo::test
