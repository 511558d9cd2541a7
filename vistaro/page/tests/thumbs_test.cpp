// Thumbnails in the real page against a stub of the loopback thumbnail route: cards get their
// pictures through the page's cache, a folder opened while the previous folder's fetch still runs
// shows its own picture at index 0, and pushes and relayouts never take a shown card's picture.
#include "vistaro/page/tests/page_fixture.hpp"

#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::PageTest;

// What the host evaluates in the page when it opens a folder with images.
const std::string RESET = "S.thumbCache.clear(); S.thumbPending.clear(); S.thumbFailed.clear();";

// A stand-in for the gallery's cards: a picture element handed to the thumbnails as a card
// 145 px wide (it fetches the 300 rung).
const std::string CARDS = R"(
window.showCard = (idx) => {
  const img = document.createElement('img');
  img.className = 'test-card';
  img.dataset.idx = String(idx);
  document.body.append(img);
  S.thumbs.cardShown(idx, img, 145);
  return img;
};
window.dropCards = () => {
  for (const img of document.querySelectorAll('img.test-card')) {
    S.thumbs.cardHidden(Number(img.dataset.idx), img);
    img.remove();
  }
};
)";

// Returns a JPEG answer the page may read from its own origin.
testing_kit::FakeResponse jpeg_reply(std::string bytes)
{
    testing_kit::FakeResponse reply;
    reply.content_type = "image/jpeg";
    reply.body = std::move(bytes);
    reply.headers = {{"Access-Control-Allow-Origin", "*"}};
    return reply;
}

// Returns the bytes of a real JPEG `width` x `height` px.
std::string jpeg_bytes(const testing_kit::TempFolder& folder, const std::string& name, int width, int height)
{
    testing_kit::PhotoSpec spec;
    spec.width = width;
    spec.height = height;
    return testing_kit::read_file(testing_kit::make_photo(folder.path(), name, spec));
}

// Holds the answers of a route back until released (at the latest when it goes).
class AnswerGate {
public:
    AnswerGate() = default;
    AnswerGate(const AnswerGate&) = delete;
    AnswerGate& operator=(const AnswerGate&) = delete;
    ~AnswerGate() { release(); }

    // Waits until release(); called on the stub's threads.
    void wait()
    {
        std::unique_lock held{lock_};
        ++waiting_;
        changed_.notify_all();
        changed_.wait(held, [this] { return released_; });
    }
    // Lets every waiting and later answer go.
    void release()
    {
        const std::lock_guard held{lock_};
        released_ = true;
        changed_.notify_all();
    }
    // Returns whether an answer waits.
    [[nodiscard]] bool holding() const
    {
        const std::lock_guard held{lock_};
        return waiting_ > 0;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

class ThumbsPageTest : public PageTest {
protected:
    ThumbsPageTest() { stub_origin = stub.base_url(); }
    ~ThumbsPageTest() override { late_first.release(); }

    // Offers open_folder: each call resets the page's thumbnails as the host does, then answers
    // `count` images under the next folder generation of the stub.
    void offer_folders(int count)
    {
        webview::App* const page_app = &*app;
        webview::WindowId* const page_window = &window;
        const std::string base = stub.base_url() + "/tok/";
        host->offer("open_folder", [this, page_app, page_window, base, count](const json&) {
            page_app->evaluate(*page_window, RESET);
            return ordered_json{{"count", count}, {"port", stub.port()}, {"base", base + std::to_string(++generation)}};
        });
        host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
    }

    // Opens folder `path` in the page and waits until its reply is in.
    void open_folder(const std::string& path, int count)
    {
        const int expected = generation + 1;
        push("openFolder('" + path + "')");
        ASSERT_TRUE(wait_for("S.totalImages === " + std::to_string(count) + " && S.thumbBase.endsWith('/tok/" +
                             std::to_string(expected) + "')"));
    }

    testing_kit::TempFolder photos;
    AnswerGate late_first;  // held answers of the first folder's picture (released before the stub goes)
    testing_kit::FakeHttpService stub;
    std::atomic<int> generation = 0;  // the last folder generation handed out (the host answers on its own thread)
};

TEST_F(ThumbsPageTest, CardsGetTheirPicturesThroughTheCache)
{
    const std::string picture = jpeg_bytes(photos, "a.jpg", 64, 48);
    for (int idx = 0; idx < 3; ++idx)
        stub.on("GET", "/tok/1/thumb/" + std::to_string(idx), jpeg_reply(picture));
    offer_folders(3);
    open_page();
    push(CARDS);
    open_folder("/photos", 3);
    push("window.cards = [0, 1, 2].map((idx) => showCard(idx));");
    ASSERT_TRUE(wait_for("cards.every((img) => img.src.startsWith('blob:') && img.complete && img.naturalWidth === 64)"));
    // The cache holds each picture at a rung of the ladder (the gallery's own cards may ask wider).
    EXPECT_EQ(eval("[0, 1, 2].map((idx) => [300, 600, 1200].includes(S.thumbCache.get(idx).w) && "
                   "S.thumbCache.get(idx).bytes)"),
              json::array({picture.size(), picture.size(), picture.size()}));
    EXPECT_EQ(eval("cards.map((img, idx) => img.src === S.thumbCache.get(idx).url)"), json::array({true, true, true}));
    for (const auto& request : stub.requests())
        EXPECT_THAT(request.param("w"), ::testing::AnyOf("300", "600", "1200")) << request.target;
}

TEST_F(ThumbsPageTest, TwoFoldersInARowShowTheSecondFoldersPictureAtIndexZero)
{
    const std::string first = jpeg_bytes(photos, "first.jpg", 64, 48);
    const std::string second = jpeg_bytes(photos, "second.jpg", 40, 80);
    stub.on("GET", "/tok/1/thumb/0", [&](const testing_kit::FakeRequest&) {
        late_first.wait();
        return jpeg_reply(first);
    });
    stub.on("GET", "/tok/2/thumb/0", jpeg_reply(second));
    stub.on("GET", "/barrier", jpeg_reply(second));
    offer_folders(1);
    open_page();
    push(CARDS);
    open_folder("/first", 1);
    push("window.firstCard = showCard(0);");
    ASSERT_TRUE(webview::testing::pump_until([&] { return late_first.holding(); }));

    // The gallery forgets the old cards; the host resets the thumbnails; the new folder's card.
    push("dropCards();");
    open_folder("/second", 1);
    push("window.card = showCard(0);");
    ASSERT_TRUE(wait_for("card.src.startsWith('blob:') && card.complete && card.naturalWidth === 40"));

    // The first folder's answers come now; one more request to the stub goes after them.
    late_first.release();
    push("window.barrier = false; fetch('" + stub.base_url() + "/barrier').then((r) => r.blob()).then(() => { "
         "window.barrier = true; });");
    ASSERT_TRUE(wait_for("window.barrier === true"));
    settle();
    EXPECT_EQ(eval("S.thumbCache.size + ':' + S.thumbCache.get(0).bytes"), json("1:" + std::to_string(second.size())));
    EXPECT_EQ(eval("card.src === S.thumbCache.get(0).url && card.naturalWidth"), json(40));
    EXPECT_EQ(eval("S.thumbs.active() + S.thumbs.waiting()"), json(0));
}

// Watches the cards in view whose pictures are shown now: every change of their picture's source
// or class and, each frame, whether each of their images still has a card in view showing its
// picture. A change that left a picture without its source, its loaded mark or a loaded address is
// a loss (`lost` names the image and what happened); `layouts` counts the layouts seen.
const std::string WATCH_SHOWN = R"(
{
  const g = S.galleryEl;
  const inView = (el) => el.style.display !== 'none' && el.classList.contains('card') &&
    el.offsetTop < g.scrollTop + g.clientHeight && el.offsetTop + el.offsetHeight > g.scrollTop;
  const shows = (img) => img.classList.contains('loaded') && !img.classList.contains('failed') &&
    img.src.startsWith('blob:') && img.complete && img.naturalWidth > 0;
  const cards = [...S.visibleCards.values()].filter(inView);
  window.watched = cards.map((el) => Number(el.dataset.idx));
  window.lost = [];
  window.layouts = 0;
  const images = new Map(cards.map((el) => [el.querySelector('.card-img'), Number(el.dataset.idx)]));
  new MutationObserver((changes) => {
    for (const change of changes) {
      const idx = images.get(change.target);
      if (idx === undefined) continue;
      if (change.attributeName === 'src' && !(change.oldValue || '').startsWith('blob:')) lost.push(idx + ' had no picture');
      if (change.attributeName === 'class' && !(change.oldValue || '').split(' ').includes('loaded')) lost.push(idx + ' was not loaded');
    }
  }).observe(S.scrollEl, { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['src', 'class'] });
  let positions = S.positions;
  const look = () => {
    if (S.positions !== positions) {
      positions = S.positions;
      layouts += 1;
    }
    for (const idx of watched) {
      const card = [...S.visibleCards.values()].find((el) => inView(el) && Number(el.dataset.idx) === idx);
      if (card === undefined) lost.push(idx + ' left the view');
      else if (!shows(card.querySelector('.card-img'))) lost.push(idx + ' shows no picture');
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
)";

TEST_F(ThumbsPageTest, PushesAndRelayoutsKeepThePictureOfEveryCardInView)
{
    constexpr int COUNT = 300;
    const std::string picture = jpeg_bytes(photos, "a.jpg", 64, 48);
    for (int idx = 0; idx < COUNT; ++idx)
        stub.on("GET", "/tok/1/thumb/" + std::to_string(idx), jpeg_reply(picture));
    offer_folders(COUNT);
    open_page();
    open_folder("/photos", COUNT);
    // Every card in view shows its picture from the cache.
    ASSERT_TRUE(wait_for("[...S.visibleCards.values()].filter((el) => el.classList.contains('card') && "
                         "el.offsetTop < S.galleryEl.clientHeight).every((el) => { "
                         "const img = el.querySelector('.card-img'); return img.classList.contains('loaded') && "
                         "img.src.startsWith('blob:') && img.complete && img.naturalWidth > 0; }) && "
                         "S.visibleCards.size > 0"));
    push(WATCH_SHOWN);
    ASSERT_GT(eval("watched.length").get<int>(), 3);

    // Records as an uncached load pushes them, in batches, some changing the layout below the view
    // (other aspects), each push followed by its trailing re-filter; then the end of the load.
    for (int from = 0; from < COUNT; from += 100) {
        json records = json::array();
        for (int idx = from; idx < from + 100; ++idx)
            records.push_back({{"idx", idx}, {"name", "p" + std::to_string(idx) + ".jpg"}, {"rating", idx % 5},
                               {"aspect", idx >= COUNT - 50 ? 0.75 : 1.333}});
        push("onMetadataBatch(" + records.dump() + ", " + std::to_string((from + 100) * 100 / COUNT) + ");");
        ASSERT_TRUE(wait_for("layouts >= " + std::to_string(from / 100 + 1)));
    }
    push("onLoadingComplete();");
    ASSERT_TRUE(wait_for("layouts >= 4"));
    settle();
    EXPECT_EQ(eval("lost.slice(0, 10)"), json::array());
}

} // namespace

TEST_F(ThumbsPageTest, TheHostIsToldThePageIsIdleOnceTheViewRestsAfterAScrollAndNeverWithoutOne)
{
    constexpr int COUNT = 300;
    const std::string picture = jpeg_bytes(photos, "a.jpg", 64, 48);
    for (int idx = 0; idx < COUNT; ++idx)
        stub.on("GET", "/tok/1/thumb/" + std::to_string(idx), jpeg_reply(picture));
    offer_folders(COUNT);
    host->offer_value("page_idle", ordered_json{});
    open_page();
    open_folder("/photos", COUNT);
    // The first pictures come and the thumbnails settle without a scroll: nothing is told.
    ASSERT_TRUE(wait_for("S.visibleCards.size > 0 && !S.thumbs.busy()"));
    webview::testing::pump_until([] { return false; }, std::chrono::milliseconds{1500});
    EXPECT_EQ(host->count("page_idle"), 0);

    push("S.galleryEl.scrollTop = S.galleryEl.scrollHeight;");
    ASSERT_TRUE(webview::testing::pump_until([&] { return host->count("page_idle") > 0; }, std::chrono::seconds{30}));
}
