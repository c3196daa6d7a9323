// The atom movie writer in process: header forms, reservations, sound chunks, sample markers,
// the tables it writes and how it answers write failures.

#include "MovieTestSupport.h"

#include "foundation/FourCC.h"
#include "recording/movie/AtomRegistry.h"
#include "recording/movie/KTAtomMovie.h"
#include "recording/movie/MediaInfoAtoms.h"
#include "recording/movie/MovieHeaderAtoms.h"
#include "recording/movie/SampleTableAtoms.h"
#include "recording/movie/SoundDescriptionBuilder.h"
#include "recording/movie/stsdAtom.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace movietest;

namespace {

// Each test gets its own directory, movie and reader. Tracks are given movie.get(), a plain
// pointer, so the movie has to outlive any use of them.
class AtomMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerMovieAtomKinds();
        path = dir.filePath("test.mov");
        movie = KTAtomMovie::initMovieWithPath(path);
        ASSERT_TRUE(movie);
        // Sample data starts at 0x400000, the value many offsets in the tests count from, which
        // leaves room in front for a header. Two tests move it to 256 and 2048 to take most of
        // that room away.
        movie->setCurrentDataOffset(KTAtomMovie::RecordedDataOffset);
    }

    std::shared_ptr<KTAtomMovieVideoTrack> addVideo(uint32_t codec = FourCC("dvc "), int width = 720, int height = 480)
    {
        KTMFVideoDescription frame;
        frame.setCodec(codec);
        frame.setWidth(width);
        frame.setHeight(height);
        frame.setFrameDuration(1001);
        auto track = std::make_shared<KTAtomMovieVideoTrack>(movie.get());
        track->setTimeScale(30000);
        track->setSampleDescriptionVideo(frame);
        movie->addMovieTrack(track);
        return track;
    }

    std::shared_ptr<KTAtomMovieTimecodeTrack> addTimecode()
    {
        auto track = std::make_shared<KTAtomMovieTimecodeTrack>(movie.get());
        track->setTimeScale(600);
        movie->addMovieTrack(track);
        return track;
    }

    // A stereo frame is 4 bytes at 16 bits and 6 at 24. With enforceSeconds a chunk is one second
    // of frames, 192000 or 288000 bytes, and is reserved whole before it is filled.
    std::shared_ptr<KTAtomMovieAudioTrack> addSound(uint32_t bits, bool enforceSeconds)
    {
        const auto format = packedIntegerPCMFormat(48000, 2, bits);
        auto track = std::make_shared<KTAtomMovieAudioTrack>(movie.get());
        track->setTimeScale(48000);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a track cannot do.
        EXPECT_TRUE(track->setSampleDescriptionAudio(format, kAudioChannelLayoutTag_Stereo));
        if (enforceSeconds)
            track->enforceChunkSize(format.mBytesPerPacket * 48000, 48000);
        movie->addMovieTrack(track);
        return track;
    }

    // The file is opened afresh at each call, so the tests see what has reached the file and not
    // the writer's own state. A file that cannot be opened gives an empty array.
    QByteArray fileBytes() const
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // The movie atom the file's header describes, read back with the atom reader.
    AtomPtr readMoov() const
    {
        const QByteArray data = fileBytes();
        KTBitStream stream(reinterpret_cast<const uint8_t*>(data.constData()), uint64_t(data.size()));
        reader = std::make_unique<MovieAtomList>();
        uint64_t moovOffset = 0;
        // If moov comes first, offset 0 is right. Otherwise the file opens with an mdat whose size
        // word 1 announces a 64-bit size in bytes 8 to 15; as that mdat starts at 0, its size is
        // also the offset of the moov behind it.
        if (data.mid(4, 4) == "mdat" && be32(data, 0) == 1)
            moovOffset = (uint64_t(be32(data, 8)) << 32) | be32(data, 12);
        stream.setPositionbyte(moovOffset);
        reader->parseAtomsInBitStream(stream);
        for (const auto& atom : reader->atoms())
            if (atom->type() == FourCC("moov"))
                return atom;
        return nullptr;
    }

    // A sample-table child of the n-th trak of a type.
    template <typename Kind>
    static std::shared_ptr<Kind> stblChild(const AtomPtr& moov, uint32_t handlerType, uint32_t type)
    {
        for (const auto& trak : moov->arrayOfLeafAtomsOfType(FourCC("trak"))) {
            const auto mdia = trak->leafAtomOfType(FourCC("mdia"));
            const auto hdlr = std::dynamic_pointer_cast<hdlrAtom>(mdia->leafAtomOfType(FourCC("hdlr")));
            // A track is recognised by the subtype in its hdlr, such as vide or soun, and the
            // first match wins. The result is null when no track matches, and also when the child
            // is missing or not a Kind.
            if (hdlr && hdlr->componentSubType() == handlerType) {
                const auto stbl = mdia->leafAtomOfType(FourCC("minf"))->leafAtomOfType(FourCC("stbl"));
                return std::dynamic_pointer_cast<Kind>(stbl->leafAtomOfType(type));
            }
        }
        return nullptr;
    }

    // Declared before movie and so destroyed after it: the movie is gone before the directory is
    // removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<KTAtomMovie> movie;
    mutable std::unique_ptr<MovieAtomList> reader;
};

} // namespace

TEST_F(AtomMovie, HeaderGoesFirstWhenItFitsBeforeTheData)
{
    // Before anything is reserved the data will start at the current offset, so a small header goes
    // first at once and no later sample can overwrite it.
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    QByteArray data = fileBytes();
    EXPECT_EQ(data.mid(4, 4), "moov");
    const uint32_t moovSize = be32(data, 0);
    // Straight after moov comes an mdat of size 0, which in QuickTime files reaches to the end of
    // the file, so its size needs no update as samples are added.
    EXPECT_EQ(hex(data.mid(moovSize, 8)), hex(bytes("00000000 'mdat'")));

    auto video = addVideo();
    auto timecode = addTimecode();
    video->setTrackReference(timecode.get());
    // Setting the timecode writes its one 4-byte sample at once, at 0x400000, ahead of the video.
    // That is the 4 in the sum below and the reason why the first frame lies at 0x400004.
    ASSERT_TRUE(timecode->setTimeCodeDescription(*KTMFTimeCodeDescription::timecodeWithHours(1, 0, 0, 0, 5)));
    const QByteArray frame(120000, '\x5A');
    // The arguments after the size are duration, display offset, sample count and flags.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0));
    EXPECT_EQ(movie->currentDataOffset(), 0x400000u + 4 + 12000000);
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    EXPECT_TRUE(movie->headerIsFirst());
    data = fileBytes();
    EXPECT_EQ(data.mid(be32(data, 0) + 4, 4), "mdat");
    EXPECT_EQ(be32(data, be32(data, 0)), 0u);

    // The trak order is the order of first samples: the timecode track came first.
    const AtomPtr moov = readMoov();
    ASSERT_TRUE(moov);
    const auto traks = moov->arrayOfLeafAtomsOfType(FourCC("trak"));
    ASSERT_EQ(traks.size(), 2u);
    // addVideo() ran first and took ID 1, so ID 2 is the timecode track.
    EXPECT_EQ(std::dynamic_pointer_cast<tkhdAtom>(traks[0]->leafAtomOfType(FourCC("tkhd")))->trackID(), 2u);
    EXPECT_TRUE(traks[1]->leafAtomOfType(FourCC("load")));
    EXPECT_TRUE(traks[1]->leafAtomOfType(FourCC("tref")));
    const auto co64 = stblChild<co64Atom>(moov, FourCC("vide"), FourCC("co64"));
    ASSERT_TRUE(co64);
    EXPECT_EQ(co64->chunkOffsetTable().front(), 0x400004u);
    EXPECT_EQ(stblChild<stszAtom>(moov, FourCC("vide"), FourCC("stsz"))->sampleSize(), 120000u);
    const auto videoEntry = stblChild<stsdAtom>(moov, FourCC("vide"), FourCC("stsd"))->mediaDataArray().first().toMap();
    EXPECT_EQ(videoEntry.value("dataFormat").toString(), "dvc ");
    EXPECT_EQ(videoEntry.value("width").toInt(), 720);
    EXPECT_EQ(videoEntry.value("extFielValue1").toInt(), 2);
    // The timecode sample lasts as long as the video, in the timecode track's scale.
    EXPECT_EQ(stblChild<sttsAtom>(moov, FourCC("tmcd"), FourCC("stts"))->timeToSampleNumTable().front().sampleDuration,
              100 * 1001 * 600 / 30000);
}

TEST_F(AtomMovie, HeaderLastNeverLiesWhereLaterSamplesGoAndRewritesReuseTwoSlots)
{
    movie->setCurrentDataOffset(256); // too little room before the data for any header
    auto video = addVideo();
    const QByteArray first(120000, '\x11');
    ASSERT_TRUE(video->writeSamples(first.constData(), uint32_t(first.size()), 1001, 0, 1, 0));
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    EXPECT_FALSE(movie->headerIsFirst());
    QByteArray data = fileBytes();
    const uint64_t slotA = 256 + 120000;
    // Builds the 16 bytes the file must start with when the header is last: size word 1, the type,
    // then a 64-bit size equal to the header's offset. The high word is fixed at zero, enough for
    // offsets below 4 GiB.
    auto pointsAt = [&](uint64_t offset) {
        return hex(bytes("00000001 'mdat' 00000000" + QString("%1").arg(offset, 8, 16, QChar('0'))));
    };
    EXPECT_EQ(hex(data.left(16)), pointsAt(slotA));
    const uint32_t moovSize = be32(data, qsizetype(slotA));
    EXPECT_EQ(data.mid(qsizetype(slotA) + 4, 4), "moov");
    // A free atom of size 0 covers all that lies behind the header up to the end of the file, so a
    // reader going from atom to atom passes over unused slot space and later frames.
    EXPECT_EQ(hex(data.mid(qsizetype(slotA + moovSize), 8)), hex(bytes("00000000 'free'")));
    const QByteArray header = data.mid(qsizetype(slotA), moovSize);

    // The next frame goes after both header slots; the header in use is untouched until the next
    // resynchronisation writes the other slot and points the mdat header at it.
    const QByteArray second(120000, '\x22');
    ASSERT_TRUE(video->writeSamples(second.constData(), uint32_t(second.size()), 1001, 0, 1, 0));
    data = fileBytes();
    EXPECT_EQ(data.mid(qsizetype(slotA), moovSize), header);
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    const AtomPtr moov = readMoov();
    ASSERT_TRUE(moov);
    const auto co64 = stblChild<co64Atom>(moov, FourCC("vide"), FourCC("co64"));
    ASSERT_EQ(co64->chunkOffsetTable().size(), 2u);
    // The slot size is worked out from the table: the second frame starts where the two equal
    // slots end, so half its distance from slotA is one slot. That slot must hold the moov and the
    // 8-byte free header behind it.
    const uint64_t slotSize = (co64->chunkOffsetTable()[1] - slotA) / 2;
    EXPECT_GE(slotSize, uint64_t(moovSize) + 8);
    data = fileBytes();
    EXPECT_EQ(data.mid(qsizetype(co64->chunkOffsetTable()[1]), 4), "\x22\x22\x22\x22");
    EXPECT_EQ(hex(data.left(16)), pointsAt(slotA + slotSize));

    // Many rewrites later the file has grown by the frames alone: no dead headers pile up.
    const qsizetype sizeBefore = fileBytes().size();
    const QByteArray small(1000, '\x33');
    // Each resynchronisation switches slots, so an even number of rounds ends in the slot it began
    // with. The header gains a chunk per round and still has to fit its slot, or the file would
    // grow by more than 40 x 1000 bytes.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(video->writeSamples(small.constData(), uint32_t(small.size()), 1001, 0, 1, 0));
        ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    }
    EXPECT_EQ(fileBytes().size(), sizeBefore + 40 * 1000);
    EXPECT_EQ(hex(fileBytes().left(16)), pointsAt(slotA + slotSize)) << "40 rewrites end in the slot they began";
    const AtomPtr last = readMoov();
    ASSERT_TRUE(last);
    EXPECT_EQ(stblChild<co64Atom>(last, FourCC("vide"), FourCC("co64"))->chunkOffsetTable().size(), 42u);
}

TEST_F(AtomMovie, GrowingHeaderMovesFromFirstToLast)
{
    movie->setCurrentDataOffset(2048);
    auto video = addVideo();
    QByteArray frame(1000, '\x33');
    ASSERT_TRUE(video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0));
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    EXPECT_TRUE(movie->headerIsFirst());
    for (int i = 1; i < 200; ++i) {
        // Differing sizes rule out the constant form of stsz. 200 samples then cost 4 bytes each
        // there and 8 in co64, 2400 bytes in all, more than the 2048 in front of the data.
        frame.resize(1000 + i);
        ASSERT_TRUE(video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0));
    }
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    EXPECT_FALSE(movie->headerIsFirst());
    const AtomPtr moov = readMoov();
    ASSERT_TRUE(moov);
    const auto co64 = stblChild<co64Atom>(moov, FourCC("vide"), FourCC("co64"));
    ASSERT_EQ(co64->chunkOffsetTable().size(), 200u);
    // The samples stay where they were; the header alone has moved.
    EXPECT_EQ(co64->chunkOffsetTable().front(), 2048u);
    EXPECT_EQ(stblChild<stszAtom>(moov, FourCC("vide"), FourCC("stsz"))->sampleSizeTable().back(), 1199u);
}

TEST_F(AtomMovie, SoundCrossesIntoTheNextReservedSecond)
{
    auto sound = addSound(16, true);
    // 47800 frames of 4 bytes fill 191200 of the 192000 reserved, which leaves 200 frames, or 800
    // bytes. The next 512 frames are split there: 200 end the first chunk and 312, or 1248 bytes,
    // open the second.
    const QByteArray filled(47800 * 4, '\x01');
    ASSERT_TRUE(sound->writeSamples(filled.constData(), uint32_t(filled.size()), 1, 0, 47800, 0));
    QByteArray buffer(2048, '\x02');
    ASSERT_TRUE(sound->writeSamples(buffer.constData(), uint32_t(buffer.size()), 1, 0, 512, 0));
    EXPECT_EQ(sound->writtenSampleCount(), 48312u);
    const auto& chunks = sound->sampleTable().sampleTable();
    ASSERT_EQ(chunks.size(), 2u);
    const QByteArray data = fileBytes();
    EXPECT_EQ(data.mid(qsizetype(chunks[0].dataOffset + 191200), 800), QByteArray(800, '\x02'));
    EXPECT_EQ(data.mid(qsizetype(chunks[1].dataOffset), 1248), QByteArray(1248, '\x02'));

    // Three seconds of silence in one write reserve as many seconds as they need.
    const QByteArray silence(3 * 48000 * 4, '\0');
    // The second chunk has room for 47688 more frames, so 96312 spill over: two full seconds and
    // 312 frames, or three further chunks from one write.
    ASSERT_TRUE(sound->writeSamples(silence.constData(), uint32_t(silence.size()), 1, 0, 3 * 48000, 0));
    EXPECT_EQ(sound->writtenSampleCount(), 48312u + 3 * 48000);
}

TEST_F(AtomMovie, TablesDescribeOnlyWrittenSamples)
{
    auto sound = addSound(24, true);
    const QByteArray halfSecond(24000 * 6, '\x03');
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(sound->writeSamples(halfSecond.constData(), uint32_t(halfSecond.size()), 1, 0, 24000, 0));
    ASSERT_TRUE(movie->finishMovie());
    const AtomPtr moov = readMoov();
    ASSERT_TRUE(moov);
    // 2.5 seconds were written into three reserved seconds: the tables say 2.5 seconds.
    EXPECT_EQ(stblChild<sttsAtom>(moov, FourCC("soun"), FourCC("stts"))->timeToSampleNumTable().front().sampleCount,
              120000u);
    EXPECT_EQ(stblChild<stszAtom>(moov, FourCC("soun"), FourCC("stsz"))->numEntries(), 120000u);
    EXPECT_EQ(stblChild<stszAtom>(moov, FourCC("soun"), FourCC("stsz"))->sampleSize(), 6u);
    const auto stsc = stblChild<stscAtom>(moov, FourCC("soun"), FourCC("stsc"));
    // Chunks 1 and 2 share an entry of 48000 frames each; chunk 3, counted from 1, needs its own
    // because it holds 24000.
    ASSERT_EQ(stsc->sampleToChunkTable().size(), 2u);
    EXPECT_EQ(stsc->sampleToChunkTable()[1].firstChunk, 3);
    EXPECT_EQ(stsc->sampleToChunkTable()[1].samplesPerChunk, 24000);

    // The sound entry reads back as the description it was written from.
    const auto stsd = stblChild<stsdAtom>(moov, FourCC("soun"), FourCC("stsd"));
    ASSERT_TRUE(stsd);
    ASSERT_EQ(stsd->mediaDataArray().size(), 1);
    const QVariantMap entry = stsd->mediaDataArray().first().toMap();
    EXPECT_EQ(entry.value("dataFormat").toString(), "in24");
    EXPECT_EQ(entry.value("bytesPerFrame").toInt(), 6);
    EXPECT_EQ(entry.value("extEndianType").toInt(), 1);
    EXPECT_EQ(entry.value("extChannelLayoutTag").toInt(), int(kAudioChannelLayoutTag_Stereo));
}

TEST_F(AtomMovie, LongGopTrackIsAsLongAsItsFrames)
{
    auto video = addVideo(FourCC("avc1"), 1280, 720);
    const QByteArray frame(5000, '\x04');
    for (int i = 0; i < 30; ++i) {
        // Frames 0 and 15 are the sync samples, which stss counts from 1 as 1 and 16.
        const uint32_t flags = i % 15 == 0 ? MediaSampleFlags::Sync : MediaSampleFlags::Droppable;
        ASSERT_TRUE(video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, flags));
    }
    EXPECT_EQ(video->sampleTable().computeCurrentTotalDuration(), 30u * 1001);
    // 30030 x 600 / 30000 is 600.6; the integer division gives 600, and the track must round down
    // the same way.
    EXPECT_EQ(video->trackDurationInBase(600), 30u * 1001 * 600 / 30000);
    ASSERT_TRUE(movie->resyncMovAtomsToDisk());
    const auto stss = stblChild<stssAtom>(readMoov(), FourCC("vide"), FourCC("stss"));
    ASSERT_TRUE(stss);
    EXPECT_EQ(stss->sampleNumbers(), (std::vector<uint32_t>{1, 16}));
}

TEST_F(AtomMovie, SampleMarkersPrecedeReservedSegments)
{
    addVideo();
    auto timecode = addTimecode();
    // Has to be set before the timecode description, since that call writes the sample and with it
    // the marker.
    timecode->setShouldWriteSampleSentinals(true);
    ASSERT_TRUE(timecode->setTimeCodeDescription(*KTMFTimeCodeDescription::timecodeWithHours(0, 0, 1, 0, 6)));
    const QByteArray data = fileBytes();
    // Eight marker bytes come first, then the sample, a frame number: one second is 25, or 19 hex.
    // The two seconds set further down make it 50, or 32 hex.
    EXPECT_EQ(hex(data.mid(0x400000, 12)), hex(bytes("C0FFEEC0FFEE0002 00000019")));
    uint64_t offset = 0, length = 0;
    // Sample numbers count from 0 here. The offset has to skip the 8 marker bytes, or they would
    // be read as the sample.
    ASSERT_TRUE(timecode->sampleTable().getDataOffsetForSampleNumber(0, offset, length));
    EXPECT_EQ(offset, 0x400008u);

    // Rewriting the start timecode changes the one sample in place.
    ASSERT_TRUE(timecode->updateTimeCodeDescription(*KTMFTimeCodeDescription::timecodeWithHours(0, 0, 2, 0, 6)));
    EXPECT_EQ(hex(fileBytes().mid(0x400008, 4)), hex(bytes("00000032")));
}

TEST_F(AtomMovie, FrameLargerThanItsPlaceAndWritesAfterFinishFail)
{
    auto video = addVideo();
    // Reserves 1000 bytes for one sample; the next write goes to that place, and its 2000 bytes do
    // not fit.
    ASSERT_TRUE(video->preAllocateSamples(1000, 1001, 0, 1, 0));
    const QByteArray frame(2000, '\x05');
    EXPECT_FALSE(video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0));
    // The refused frame must not count as a failed write, so the movie can still be finished. The
    // 500 bytes tried next would fit the reserved place, so what refuses them is the finished
    // movie.
    ASSERT_TRUE(movie->finishMovie());
    EXPECT_FALSE(video->writeSamples(frame.constData(), 500, 1001, 0, 1, 0));
    EXPECT_FALSE(movie->finishMovie());
}

TEST_F(AtomMovie, FullDiskReachesTheCaller)
{
    auto video = addVideo();
    const QByteArray frame(120000, '\x06');
    ASSERT_TRUE(video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0));

    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    struct sigaction ignore = {}, previous = {};
    // SIGXFSZ ends the process by default. With it ignored the write returns an error that the
    // movie can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // The first frame ends 120000 bytes after 0x400000 and fits; the second would end at 240000,
    // past the 200000 allowed. The hard limit copied from saved is kept, so the soft one can be
    // raised again.
    limited.rlim_cur = 0x400000 + 200000;
    setrlimit(RLIMIT_FSIZE, &limited);
    // Results are kept in variables and checked after the limit and the signal action are
    // restored, because both hold for the whole process and would affect the test runner's own
    // output files too.
    const bool written = video->writeSamples(frame.constData(), uint32_t(frame.size()), 1001, 0, 1, 0);
    const bool finished = movie->finishMovie();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(movie->hasFailed());
    EXPECT_FALSE(movie->errorString().isEmpty());
}

TEST(AtomMovieSampleTable, SyncRunsSizesAndLookups)
{
    KTAtomMovie movie;
    KTAtomMovieVideoTrack video(&movie);
    auto& table = video.sampleTable();
    table.setSampleDuration(1001);
    // The arguments are offset, length, sample count, duration, display offset and flags. Sample 1
    // takes the defaults and counts as sync; flag 1 keeps samples 2 to 5 out of both stss and
    // stps; sample 6 is partial sync.
    table.addDataOffset(1000, 300, 1);
    table.addDataOffset(1300, 200, 1, 1001, 0, 1);
    table.addDataOffset(1500, 100, 1, 1001, 0, 1);
    table.addDataOffset(1600, 100, 1, 1001, 0, 1);
    table.addDataOffset(1700, 100, 1, 1001, 0, 1);
    table.addDataOffset(1800, 100, 1, 1001, 0, MediaSampleFlags::PartialSync);
    auto stbl = ContainerAtom::containerAtomWithType(FourCC("stbl"));
    table.updateAtomsInSampleTable(*stbl);
    EXPECT_EQ(std::dynamic_pointer_cast<stssAtom>(stbl->leafAtomOfType(FourCC("stss")))->sampleNumbers(),
              std::vector<uint32_t>{1});
    EXPECT_EQ(std::dynamic_pointer_cast<stpsAtom>(stbl->leafAtomOfType(FourCC("stps")))->sampleNumbers(),
              std::vector<uint32_t>{6});
    EXPECT_EQ(std::dynamic_pointer_cast<stszAtom>(stbl->leafAtomOfType(FourCC("stsz")))->sampleSizeTable(),
              (std::vector<uint32_t>{300, 200, 100, 100, 100, 100}));
    // All display offsets are 0, so ctts would say nothing and is left out.
    EXPECT_FALSE(stbl->leafAtomOfType(FourCC("ctts")));

    table.setForceNoPartialSyncSamples(true);
    // Updating the same stbl again has to drop the stps left from the first pass as well as put
    // sample 6 into stss.
    table.updateAtomsInSampleTable(*stbl);
    EXPECT_EQ(std::dynamic_pointer_cast<stssAtom>(stbl->leafAtomOfType(FourCC("stss")))->sampleNumbers(),
              (std::vector<uint32_t>{1, 6}));
    EXPECT_FALSE(stbl->leafAtomOfType(FourCC("stps")));

    uint64_t offset = 0, length = 0;
    // Lookups count samples from 0, unlike stss: 2 is the third sample, at 1500, and 6 is one past
    // the last.
    EXPECT_TRUE(table.getDataOffsetForSampleNumber(2, offset, length));
    EXPECT_EQ(offset, 1500u);
    EXPECT_FALSE(table.getDataOffsetForSampleNumber(6, offset, length));
    EXPECT_EQ(table.getChunkObjectForSampleNumber(99), nullptr);
}

TEST(AtomMovieSampleTable, ContiguousSoundMergesOnlyWithoutEnforcedChunks)
{
    KTAtomMovie movie;
    KTAtomMovieAudioTrack sound(&movie);
    sound.sampleTable().addDataOffset(0x400000, 4800, 1600);
    // Starts exactly where the first run ends, so the two join into one chunk of 1600 + 1600
    // samples and 4800 + 4800 bytes.
    sound.sampleTable().addDataOffset(0x400000 + 4800, 4800, 1600);
    ASSERT_EQ(sound.sampleTable().sampleTable().size(), 1u);
    EXPECT_EQ(sound.sampleTable().sampleTable()[0].sampleCount(), 3200u);
    EXPECT_EQ(sound.sampleTable().sampleTable()[0].dataLength, 9600u);

    KTAtomMovieAudioTrack enforced(&movie);
    enforced.enforceChunkSize(4800, 1600);
    // The same two runs each fill an enforced chunk of 1600 samples and must stay apart although
    // their bytes touch.
    enforced.sampleTable().addDataOffset(0x400000, 4800, 1600);
    enforced.sampleTable().addDataOffset(0x400000 + 4800, 4800, 1600);
    EXPECT_EQ(enforced.sampleTable().sampleTable().size(), 2u);

    KTAtomMovieAudioTrack empty(&movie);
    empty.sampleTable().setSampleDuration(1);
    auto stbl = ContainerAtom::containerAtomWithType(FourCC("stbl"));
    // With no samples added, these four tables are still written and in this order, while stss,
    // stps and ctts are absent.
    empty.sampleTable().updateAtomsInSampleTable(*stbl);
    QStringList types;
    for (const auto& child : stbl->leafAtoms())
        types << StringFromFourCC(child->type());
    EXPECT_EQ(types, (QStringList{"stts", "stsz", "stsc", "co64"}));
    const auto stsz = std::dynamic_pointer_cast<stszAtom>(stbl->leafAtomOfType(FourCC("stsz")));
    EXPECT_EQ(stsz->sampleSize(), 1u);
    EXPECT_EQ(stsz->numEntries(), 0u);
}
