// The VOB sources' side of the build: the bounded queues, where units go,
// and what the read callbacks answer when the engine fails or the build is
// cancelled. The engine is a double the test drives by hand.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvEdit.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/tests/HostTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

CDvdDataUnit* Unit(DWORD length, LONGLONG pts = DVD_NO_TIME_STAMP)
{
    std::vector<BYTE> bytes(length, 0x5A);
    return CDvdDataUnit::Create(bytes.data(), length, pts, pts);
}

TEST(BoundedUnitQueuesTest, AProducerWaitsWhileItsQueueIsFullAndAnEmptyQueueAnswersLater)
{
    CBoundedUnitQueues queues(2, 1000);
    // Under the bound video goes on; an empty audio queue does not lift the bound.
    for (int i = 0; i < 2; ++i) {
        CDvdDataUnit* unit = Unit(600);
        EXPECT_TRUE(queues.Put(0, unit));
        unit->Release();
    }
    std::atomic<bool> put { false };
    std::thread producer([&] {
        CDvdDataUnit* unit = Unit(600);
        put = queues.Put(0, unit);
        unit->Release();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(put.load());

    // The reader asking for the missing audio is told "later" at once and
    // takes video instead, which lets the producer go on.
    bool later = false;
    EXPECT_EQ(queues.Get(1, &later), nullptr);
    EXPECT_TRUE(later);
    CDvdDataUnit* taken = queues.Get(0, &later);
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(later);
    taken->Release();
    producer.join();
    EXPECT_TRUE(put.load());

    // Under the bound, a read of the empty queue waits for its unit.
    taken = queues.Get(0);
    ASSERT_NE(taken, nullptr);
    taken->Release();
    std::promise<CDvdDataUnit*> waited;
    std::thread reader([&] {
        bool late = false;
        waited.set_value(queues.Get(1, &late));
    });
    std::future<CDvdDataUnit*> audioUnit = waited.get_future();
    EXPECT_EQ(audioUnit.wait_for(50ms), std::future_status::timeout);
    CDvdDataUnit* audio = Unit(10);
    EXPECT_TRUE(queues.Put(1, audio));
    audio->Release();
    ASSERT_EQ(audioUnit.wait_for(5s), std::future_status::ready);
    CDvdDataUnit* got = audioUnit.get();
    ASSERT_NE(got, nullptr);
    got->Release();
    reader.join();

    // Once the queues are ended a producer no longer waits.
    {
        CBoundedUnitQueues ended(2, 100);
        CDvdDataUnit* first = Unit(200);
        CDvdDataUnit* other = Unit(10);
        EXPECT_TRUE(ended.Put(0, first));
        EXPECT_TRUE(ended.Put(1, other));
        first->Release();
        other->Release();
        std::promise<bool> late;
        std::thread producer([&] {
            CDvdDataUnit* unit = Unit(200);
            late.set_value(ended.Put(0, unit));
            unit->Release();
        });
        std::future<bool> done = late.get_future();
        EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
        ended.SetEnd();
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
        producer.join();
    }

    // A producer blocked again wakes on abort, with nothing queued.
    std::promise<bool> result;
    std::thread blocked([&] {
        CDvdDataUnit* unit = Unit(900);
        CDvdDataUnit* more = Unit(900);
        const bool first = queues.Put(0, unit);
        const bool second = queues.Put(0, more);
        unit->Release();
        more->Release();
        result.set_value(first && second);
    });
    std::future<bool> answer = result.get_future();
    EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);
    queues.Abort();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    blocked.join();
    EXPECT_EQ(queues.Get(0), nullptr);
}

// An engine that does nothing by itself.
class CEngineDouble : public IMpegEdit {
public:
    BOOL Prepare(LONG) override { return prepareAnswer; }
    void Start(IMpegEditCallback* listener) override { this->listener = listener; }
    void Stop() override { }
    LONG Result() const override { return 0; }
    void Wait() override { }
    void MapFrame(LONG, CMovieItem**, LONG*, LONG*) const override { }

    BOOL prepareAnswer { TRUE };
    IMpegEditCallback* listener { nullptr };
};

class CSourceUnderTest : public CFrameDvdvEdit {
public:
    using CFrameDvdvEdit::CFrameDvdvEdit;
    IMpegEdit* GetEdit() override { return &engine; }
    CEngineDouble engine;
};

class DvdvEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        m_title = m_author.AddTitle(&m_model);
    }

    CHostTestEnvironment m_environment;
    CPinoDocModel m_model;
    CDvdvAuthor m_author;
    CDvdvTitle* m_title { nullptr };
};

TEST_F(DvdvEditTest, UnitsGoToTheirStreamsWithTheirTimesIn27MHz)
{
    CSourceUnderTest source(m_title);
    DvdvReadRecord record;
    record.user = &source;
    // The first read prepares and starts the engine; the engine then hands
    // over units on its worker, here on the test's thread.
    std::thread reader([&] { EXPECT_TRUE(CDvdvEdit::ReadVideoCallback(&record)); });
    while (source.engine.listener == nullptr)
        std::this_thread::sleep_for(1ms);
    IMpegEditCallback& engine = *source.engine.listener;
    EXPECT_TRUE(engine.WantsUnits());
    EXPECT_TRUE(engine.OnStart());
    const BYTE picture[] = { 0, 0, 1, 0 };
    const BYTE lpcm[] = { 1, 2, 3, 4 };
    const BYTE subPicture[] = { 9, 9 };
    EXPECT_TRUE(engine.OnUnit(picture, sizeof picture, 3003, 0, 0xE0, 0, 1, 1));
    reader.join();
    EXPECT_EQ(record.size, sizeof picture);
    EXPECT_EQ(record.pts, 3003 * 300);
    EXPECT_EQ(record.dts, 0);

    EXPECT_TRUE(engine.OnUnit(subPicture, sizeof subPicture, 0, 0, 0xBD, 0x20, 1, 1)); // dropped
    EXPECT_TRUE(engine.OnUnit(lpcm, sizeof lpcm, DVD_NO_TIME_STAMP, DVD_NO_TIME_STAMP, 0xBD, 0xA0, 1, 1));
    engine.OnComplete();
    DvdvReadRecord audio;
    audio.user = &source;
    EXPECT_TRUE(CDvdvEdit::ReadAudioCallback(&audio));
    EXPECT_EQ(audio.size, sizeof lpcm);
    EXPECT_EQ(audio.pts, DVDV_NO_TIME);
    // Then the ends: size 0, answer 1, for each stream.
    EXPECT_TRUE(CDvdvEdit::ReadAudioCallback(&audio));
    EXPECT_EQ(audio.size, 0u);
    EXPECT_TRUE(CDvdvEdit::ReadVideoCallback(&record));
    EXPECT_EQ(record.size, 0u);
    EXPECT_EQ(source.GetState(), DVDV_EDIT_COMPLETE);
}

TEST_F(DvdvEditTest, AFailedEngineOrACancelStopsTheBuildAtTheWaitingRead)
{
    struct CCase {
        const char* name;
        bool cancel;
    };
    for (const CCase test : { CCase { "engine failure", false }, CCase { "cancel", true } }) {
        SCOPED_TRACE(test.name);
        CDvdvAuthor author;
        CDvdvTitle* title = author.AddTitle(&m_model);
        CSourceUnderTest source(title);
        DvdvReadRecord record;
        record.user = &source;
        std::promise<BOOL> answer;
        std::thread reader([&] { answer.set_value(CDvdvEdit::ReadVideoCallback(&record)); });
        while (source.engine.listener == nullptr)
            std::this_thread::sleep_for(1ms);
        source.engine.listener->OnStart(); // now the author's current source
        std::future<BOOL> result = answer.get_future();
        EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout) << "the read waits for a unit";
        if (test.cancel) {
            author.Cancel();
        } else {
            CPinoException failure(11251);
            source.engine.listener->OnError(&failure);
        }
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        // Not a normal end of the stream: the build stops.
        EXPECT_FALSE(result.get());
        EXPECT_EQ(record.size, 0u);
        reader.join();
        EXPECT_FALSE(CDvdvEdit::ReadVideoCallback(&record));
        if (!test.cancel) {
            EXPECT_EQ(source.GetState(), DVDV_EDIT_FAILED);
            EXPECT_FALSE(source.GetErrorText().IsEmpty());
        }
    }
}

TEST_F(DvdvEditTest, AFailedPrepareStopsTheBuildAtTheFirstRead)
{
    CSourceUnderTest source(m_title);
    source.engine.prepareAnswer = FALSE;
    DvdvReadRecord record;
    record.user = &source;
    EXPECT_FALSE(CDvdvEdit::ReadVideoCallback(&record));
    EXPECT_EQ(source.engine.listener, nullptr);
    EXPECT_EQ(source.GetState(), DVDV_EDIT_FAILED);
}

TEST_F(DvdvEditTest, TheSourceFollowsTheOutputModeAndTheAudio)
{
    // An empty model is not DVD compliant: always the frame engine.
    for (const LONG mode : { 0, 1, 2 }) {
        m_model.GetWriteMovieParam().m_nMode = mode;
        const std::unique_ptr<CDvdvEdit> source = CreateDvdvEdit(m_title);
        EXPECT_NE(dynamic_cast<CFrameDvdvEdit*>(source.get()), nullptr) << mode;
    }
}

} // namespace
