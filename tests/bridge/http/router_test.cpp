/*
 * Sends requests at paths, methods and headers that the router must settle, and checks the status,
 * headers and body of each answer. Every test builds its own BridgeFixture, so no registered
 * document or state passes from one test to the next. The cases tell a bare refusal by the router,
 * with no body or content type, from an answer that a matched route wrote.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace lirn::bridge::http::test {
namespace {

using beast_http::verb;

TEST(BridgeRouter, UnlistedPathsAreBare404s) {
  BridgeFixture f;
  // Matching is exact: a trailing slash, an extra segment, an empty parameter or a change of case
  // all miss. The absent headers show that these answers carry none of what a matched route adds.
  for (const char* target : {"/assets/", "/api/docs/", "/d/a/b", "/health/", "/", "/d/", "/nope",
                             "/api/docs/t/unknown", "/api/docs/t/status/x", "/API/register"}) {
    Response r = f.get(target);
    EXPECT_EQ(r.result(), Status::not_found) << target;
    EXPECT_TRUE(r.body().empty()) << target;
    EXPECT_EQ(header(r, "content-type"), "<none>") << target;
    EXPECT_EQ(header(r, "referrer-policy"), "<none>") << target;
  }
}

TEST(BridgeRouter, WrongMethodsGet405WithAllow) {
  BridgeFixture f;
  struct Case {
    verb method;
    const char* target;
    const char* allow;
  };
  // The token "tok" is never registered, yet the answer is 405 and not 404, so the method is
  // judged before the document lookup. OPTIONS gets no special treatment and no CORS header.
  for (const Case& c : {Case{verb::put, "/health", "GET, HEAD"},
                        Case{verb::post, "/api/docs/tok", "GET, HEAD, PUT"},
                        Case{verb::options, "/api/docs/tok", "GET, HEAD, PUT"},
                        Case{verb::options, "/api/register", "POST"},
                        Case{verb::get, "/api/docs/tok/open-in-app", "POST"},
                        Case{verb::delete_, "/d/tok", "GET, HEAD"}}) {
    Response r = f.send(c.method, c.target);
    EXPECT_EQ(r.result(), Status::method_not_allowed) << c.target;
    EXPECT_EQ(header(r, "allow"), c.allow) << c.target;
    EXPECT_TRUE(r.body().empty());
    EXPECT_EQ(header(r, "access-control-allow-origin"), "<none>");
  }
}

TEST(BridgeRouter, HeadIsGetWithoutBody) {
  BridgeFixture f;
  Response get = f.get("/health");
  Response head = f.send(verb::head, "/health");
  EXPECT_EQ(head.result(), get.result());
  EXPECT_TRUE(head.body().empty());
  EXPECT_FALSE(get.body().empty());
  // HEAD must announce the size of the body that GET would send, although its own body is empty.
  EXPECT_EQ(header(head, "content-length"), std::to_string(get.body().size()));
  for (const char* name : {"content-type", "referrer-policy", "x-content-type-options"}) {
    EXPECT_EQ(header(head, name), header(get, name)) << name;
  }
}

TEST(BridgeRouter, PathParameterIsDecodedAndMustBeUtf8) {
  BridgeFixture f;
  // An encoded slash stays inside the one segment; the lookup simply misses.
  EXPECT_EQ(f.get("/api/docs/a%2Fb").result(), Status::not_found);
  // The content type is what tells this 404 from the router's bare one: the route matched and its
  // handler answered.
  EXPECT_EQ(header(f.get("/api/docs/a%2Fb"), "content-type"), "application/json");
  // %FF can't occur in UTF-8, %zz is not hexadecimal, and %C3 opens a two-byte sequence that never
  // ends.
  for (const char* target : {"/api/docs/%FF", "/d/%zz", "/api/docs/%C3"}) {
    Response r = f.get(target);
    EXPECT_EQ(r.result(), Status::bad_request) << target;
    EXPECT_EQ(header(r, "referrer-policy"), "<none>");
  }
}

TEST(BridgeRouter, JsonRoutesCheckContentTypeThenSize) {
  BridgeFixture f;
  Response plain = f.send(verb::post, "/api/register", "{}", {{"content-type", "text/plain"}});
  EXPECT_EQ(plain.result(), Status::unsupported_media_type);
  EXPECT_EQ(plain.body(), "Expected request with `Content-Type: application/json`");

  Response none = f.send(verb::put, "/api/docs/unknown", "{}");
  EXPECT_EQ(none.result(), Status::unsupported_media_type);

  // A 422 here means the type was accepted and "{}" was parsed, then found to lack its fields.
  // Parameters, letter case and a +json suffix don't matter.
  for (const char* type :
       {"application/json; charset=utf-8", "Application/JSON", "application/merge-patch+json"}) {
    Response r = f.send(verb::post, "/api/register", "{}", {{"content-type", type}});
    EXPECT_EQ(r.result(), Status::unprocessable_entity) << type;
  }
  // Near misses stay at 415, including a +json suffix with no name before it.
  for (const char* type : {"application/jsonx", "text/json", "application/+json"}) {
    Response r = f.send(verb::post, "/api/register", "{}", {{"content-type", type}});
    EXPECT_EQ(r.result(), Status::unsupported_media_type) << type;
  }

  Response big = f.post_json("/api/register", std::string(kDefaultBodyLimit + 1, ' '));
  EXPECT_EQ(big.result(), Status::payload_too_large);
  EXPECT_EQ(big.body(), "Failed to buffer the request body: length limit exceeded");
  // Exactly at the limit reaches the reader (white space only: not JSON).
  EXPECT_EQ(f.post_json("/api/register", std::string(kDefaultBodyLimit, ' ')).result(),
            Status::bad_request);
}

}  // namespace
}  // namespace lirn::bridge::http::test
