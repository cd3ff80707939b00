// Where the service listens, from the environment, and the checks of its folder.
#include "service/wire/location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace hrx::service {
namespace {

// Null and a value are kept apart because apply() unsets the variable for null; the table needs
// both states to walk through each fallback.
struct Environment {
    const char* service;  // null: unset
    const char* runtime;
};

// Each call sets or removes both variables, so a case never sees what the one before it left
// behind, nor what the shell that started the tests had set.
void apply(const Environment& e) {
    if (e.service)
        setenv("HRXSIM_SERVICE", e.service, 1);
    else
        unsetenv("HRXSIM_SERVICE");
    if (e.runtime)
        setenv("XDG_RUNTIME_DIR", e.runtime, 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(ServiceLocation, FollowsTheEnvironmentInOrder) {
    // The last fallback carries the user id, so for uid 1000 the expected socket is
    // /tmp/hrxsim-1000/service.sock.
    const std::string tmp = "/tmp/hrxsim-" + std::to_string(getuid());
    struct Case {
        Environment env;
        bool ok;
        bool disabled;
        std::string socket;
        bool own;
    } cases[] = {
        {{"/run/me/sim.sock", "/run/user/1"}, true, false, "/run/me/sim.sock", false},
        {{"none", "/run/user/1"}, true, true, "", false},
        {{nullptr, "/run/user/1"}, true, false, "/run/user/1/hrxsim/service.sock", true},
        {{nullptr, "relative"}, true, false, tmp + "/service.sock", true},
        {{nullptr, nullptr}, true, false, tmp + "/service.sock", true},
        {{"", nullptr}, true, false, tmp + "/service.sock", true},
        {{"relative.sock", nullptr}, false, false, "", false},
        {{"/run/me/", nullptr}, false, false, "", false},
    };
    // The path is 1 + 200 + 7 = 208 characters, more than the 108 bytes Linux has for a Unix
    // socket path.
    const std::string tooLong = "/" + std::string(200, 'x') + "/s.sock";
    for (const Case& c : cases) {
        apply(c.env);
        std::string error;
        const auto l = serviceLocation(&error);
        ASSERT_EQ(l.has_value(), c.ok) << (c.env.service ? c.env.service : "(unset)");
        // A refused location has nothing further to compare, and reading through the empty
        // optional would be undefined.
        if (!l) continue;
        EXPECT_EQ(l->disabled, c.disabled);
        // With the service disabled no socket is used, so the path and its ownership are not
        // compared.
        if (!c.disabled) {
            EXPECT_EQ(l->socket, c.socket);
            EXPECT_EQ(l->ownDirectory, c.own);
        }
    }
    apply({tooLong.c_str(), nullptr});
    std::string error;
    EXPECT_FALSE(serviceLocation(&error));
    EXPECT_NE(error.find("longer than"), std::string::npos);
    // The environment belongs to the whole process; leaving the values set would steer whatever
    // runs after this test.
    unsetenv("HRXSIM_SERVICE");
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(ServiceLocation, OwnFolderIsMade0700AndRefusedWhenOpenOrALink) {
    char base[] = "/tmp/hrxsim-dir-XXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    const std::string own = std::string(base) + "/own";
    // The folder does not exist yet, so an empty result means it was created; the stat below
    // confirms that. checkDirectory answers with the reason for a refusal, or an empty string.
    EXPECT_EQ(checkDirectory(own, true, true), "");
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Group and others get only read and search here, and that is already enough for the service's
    // own folder to be refused.
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    EXPECT_NE(checkDirectory(own, true, true).find("open to other users"), std::string::npos);

    // The link points at a folder that would itself be refused as open, so matching the text about
    // the link shows which of the two was reported.
    const std::string link = std::string(base) + "/link";
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    EXPECT_NE(checkDirectory(link, true, true).find("symbolic link"), std::string::npos);

    // A folder the user chose may be shared when others cannot replace what is in it.
    ASSERT_EQ(chmod(own.c_str(), 01777), 0);
    EXPECT_EQ(checkDirectory(own, false, false), "");
    // Without the sticky bit anyone with write access to the folder can rename or remove another
    // user's entries, the socket included.
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    EXPECT_NE(checkDirectory(own, false, false), "");
    std::system((std::string("rm -rf ") + base).c_str());
}

}  // namespace
}  // namespace hrx::service
