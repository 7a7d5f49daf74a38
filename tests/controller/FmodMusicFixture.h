#pragma once
// A controller owned by a plain component standing in for the main window,
// the recording fake reset, and a private folder for the files it loads.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FmodFake.h"
#include "FmodMusic.h"
#include "TempDir.h"
#include "Timer.h"

// Log texts of the fake's default handles.
inline const std::string kS = std::to_string(fmodfake::kStream);
inline const std::string kM = std::to_string(fmodfake::kModule);

class FmodMusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        fmodfake::Reset();
        ASSERT_FALSE(dir_.path().empty());
        form_ = std::make_unique<TComponent>(nullptr);
        music_ = new TFmodMusic(form_.get());
    }
    void TearDown() override {
        delete music_;
        form_.reset();
    }

    // Creates an empty file (and its folders) under the private folder; the
    // fake decides whether it opens.
    std::string MakeFile(const std::string& relative) {
        const std::filesystem::path path = std::filesystem::path(dir_.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path};
        return path.string();
    }
    std::string Dir() const { return dir_.path(); }

    // Brings the controller to `state` with a file of `kind` (nothing loaded
    // for psClosed), then clears the log.
    void Reach(TPlayKind kind, TPlayState state) {
        if (state != psClosed) {
            ASSERT_TRUE(music_->LoadFile(MakeFile(kind == pkModule ? "song.xm" : "song.mp3")));
            if (state == psPlaying || state == psPaused) {
                ASSERT_TRUE(music_->Play());
            }
            if (state == psPaused) {
                ASSERT_TRUE(music_->Pause());
            }
            ASSERT_EQ(music_->FState, state);
        }
        fmodfake::ClearCalls();
    }

    bool TimerOn() const { return music_->FPollTimer->Enabled(); }
    static std::vector<std::string> Calls() { return fmodfake::Calls(); }

    // The closed state in full: state, kind, handles, texts and timer.
    void ExpectClosed() const {
        EXPECT_EQ(music_->FState, psClosed);
        EXPECT_EQ(music_->FKind, pkNone);
        EXPECT_EQ(music_->FModule, 0u);
        EXPECT_EQ(music_->FStream, 0u);
        EXPECT_EQ(music_->FFileName, "");
        EXPECT_EQ(music_->FFileExt, "");
        EXPECT_FALSE(TimerOn());
    }

    testsupport::TempDir dir_{"ctrl"};
    std::unique_ptr<TComponent> form_;
    TFmodMusic* music_ = nullptr;
};
