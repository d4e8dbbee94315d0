// Which addresses sign in as the operator's staff.
#include <gtest/gtest.h>

#include "app/model/Audience.h"

namespace corvane::app::model {
namespace {

// Checks the rule that sorts an email address into staff or customer, the choice of audience and
// client id built on it, and the key that names an owner.
TEST(StaffRule, OnlyTheOperatorsOwnDomainWithoutAppsAccounts) {
  struct Case {
    const char* email;
    bool staff;
  };
  const Case cases[] = {
      {"ann@corvane.com", true},
      {"  ann@corvane.com\t", true},
      {"\nann@corvane.com\n", false},  // line breaks are not trimmed by the rule
      {"Ann@Corvane.COM", true},
      {"apps+bot@corvane.com", false},
      {"ann@eu.corvane.com", false},  // a sub-domain
      {"@@ann@corvane.com", true},    // leading at signs are dropped
      {"ann@", false},                // nothing after the at sign
      {"@corvane.com", false},
      {"ann@@corvane.com", false},  // the rest stays whole
      {"ann.corvane.com", false},
      {"ann@example.com", false},
      {"", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(isStaffEmail(cases[i].email, "corvane.com"), cases[i].staff) << "case " << i << ": " << cases[i].email;
  }
  EXPECT_FALSE(isStaffEmail("ann@corvane.com", "")) << "no staff domain: nobody is staff";
}

// Staff needs both a staff client id and a staff domain; with either one empty, the same address
// falls back to customer.
TEST(StaffRule, AStaffAddressNeedsAStaffClient) {
  kit::AuthDeployment deployment;
  deployment.chatClientId = "customer-client";
  deployment.staffEmailDomain = "corvane.com";
  EXPECT_EQ(audienceForEmail("ann@corvane.com", deployment), Audience::customer);
  deployment.chatStaffClientId = "staff-client";
  EXPECT_EQ(audienceForEmail("ann@corvane.com", deployment), Audience::staff);
  EXPECT_EQ(clientId(Audience::staff, deployment), "staff-client");
  deployment.staffEmailDomain.clear();
  EXPECT_EQ(audienceForEmail("ann@corvane.com", deployment), Audience::customer);
}

// A missing organisation is written as "-", so the key keeps three parts.
TEST(StaffRule, OwnerKeyIsAudienceThenThePrincipalsKey) {
  EXPECT_EQ(ownerKey(Audience::customer, kit::Principal{"sub-1", "org-1"}), "customer:org-1:sub-1");
  EXPECT_EQ(ownerKey(Audience::staff, kit::Principal{"sub-1", std::nullopt}), "staff:-:sub-1");
}

}  // namespace
}  // namespace corvane::app::model
