// The Realms service and its transfer hosts on a FakeService, with state: Realms with three slots
// and members, a state that turns "OPEN" a number of looks after an open request, the active slot,
// the slot options posted back, and archives: an upload to a slot becomes that slot's next download.
//
// Served routes, for every Realm added (ID, slot S):
//   GET  /worlds                       the list, every Realm as an element of "servers"
//   GET  /worlds/ID                    the Realm with "slots" (options as a JSON text) and "players"
//   PUT  /worlds/ID/open, /close       opening starts the countdown of looks; closing closes
//   PUT  /worlds/ID/slot/S             switches the active slot
//   POST /worlds/ID/slot/S             replaces the slot's options with the body
//   GET  /archive/download/world/ID/S/latest   404 until the slot holds a saved world
//   GET  /archive/upload/world/ID/S    the upload address and token
//   GET  https://download.fake.test/ID/S       the saved world's bytes (as the slot says to send them)
//   POST|PUT https://upload.fake.test/ID/S     stores the body as the slot's saved world
//   GET  https://pictures.fake.test/NAME       a picture served with serve_picture
// Tests script failures by routing a path of their own after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "signin/session_record.h"
#include "testing/fake_service.h"

namespace corvanel::testing {

struct FakeSlot {
  explicit FakeSlot(int64_t slot_id = 1) : id(slot_id) {}
  int64_t id;
  nlohmann::json options = nlohmann::json::object();  // served as the text of "options"
  nlohmann::json settings = nlohmann::json::array();
  std::optional<std::string> saved_world;  // the latest saved copy; absent: nothing to download
  std::string download_token;              // "token" of the download address
  // How the download host sends the saved world: without a Content-Length (chunked) when set, and
  // breaking the connection after this many bytes (a Content-Length still announces them all).
  bool download_without_length = false;
  std::optional<size_t> download_drop_after;
  // Whether GET /worlds/ID names the slot; one left out reads as an empty slot, its paths still served.
  bool listed = true;
};

struct FakeRealm {
  int64_t id = 1;
  std::string name = "Realm";
  std::string owner_uuid;
  std::string state = "CLOSED";
  int64_t active_slot = 1;
  std::optional<int64_t> days_left;
  bool expired = false;
  std::string friendly_id;
  nlohmann::json players = nlohmann::json::array();
  std::vector<FakeSlot> slots = {FakeSlot{1}, FakeSlot{2}, FakeSlot{3}};
  // After an open request the state reads "CLOSED" for this many looks, then "OPEN".
  int looks_until_open = 0;
  // The status the open request is answered with (503 for a Realm that is still starting); the
  // Realm opens either way.
  int open_status = 204;
  // After a close request the state stays as it was for this many looks, then reads "CLOSED";
  // kNeverCloses keeps it forever.
  static constexpr int kNeverCloses = -1;
  int looks_until_closed = 0;
};

// The player the fake's tests sign in as: a Realms token with user hash "uhs", token "tok" and the
// Xbox user id kFakePlayerXuid.
inline constexpr const char* kFakePlayerXuid = "2535400000000001";
XstsToken fake_realms_token();

class FakeRealms {
 public:
  static constexpr const char* kUploadHost = "upload.fake.test";
  static constexpr const char* kDownloadHost = "download.fake.test";
  static constexpr const char* kPictureHost = "pictures.fake.test";

  explicit FakeRealms(FakeService& fake);

  // Adds a Realm (or replaces the one with its id) and routes its paths.
  void add(FakeRealm realm);
  // The Realm as it stands now.
  FakeRealm realm(int64_t id) const;

  // The statuses the upload host answers POST and PUT with; a status below 300 stores the body.
  void set_upload_statuses(int post, int put);
  // The "token" of upload addresses (empty: none is sent).
  void set_upload_token(std::string token);
  // The scheme of the addresses handed out ("https" unless a test wants another).
  void set_address_scheme(std::string scheme);

  // Serves `reply` at https://pictures.fake.test/{name} and returns that address.
  std::string serve_picture(const std::string& name, FakeReply reply);

  // The JSON the service sends for a Realm.
  nlohmann::json realm_json(int64_t id) const;

 private:
  struct State;
  FakeService& fake_;
  std::shared_ptr<State> state_;
};

}  // namespace corvanel::testing
