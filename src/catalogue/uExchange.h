// The exchange between the catalogue service and the panel model.
//
// Each side keeps its own groups and sites and one transfer area that the OTHER side fills right
// before it calls the receiver's routine for that record. List versions decide when a whole list
// is reloaded (and what is deleted), per-item stamps decide whose edit of an item wins, and stale
// marks find the items the other side no longer has.
//
// The service (TServiceApp, catalogue/uServiceApp.h) reaches the panel model only through
// TPanelExchange below, which TPanelApp derives from. The panel reaches the service directly
// through TServiceApp's public exchange members: SitesVersion, GroupsVersion, ExArgs,
// MarkAllSitesStale, MarkAllGroupsStale, UpdateGroupFromTransfer, UpdateSiteFromTransfer,
// DeleteStaleGroups, DeleteStaleSites.
//
// Everything here lives on the user-interface thread; no lock is taken.
#pragma once

#include "core/uRecords.h"

// The service's transfer area, filled by the panel (site and group records) before it calls
// TServiceApp::UpdateSiteFromTransfer / UpdateGroupFromTransfer. The visited record's Host,
// Resource and Referer also carry the decoded request that TServiceApp::RecordVisit records
// (the collector fills them).
struct RServiceExThread_arguments {
  RSite_ExThread_transfer Site;          // one site, panel -> service
  RTimeGroup_ExThread_transfer Group;    // one group, panel -> service
  RVisitedSite_ExThread_transfer Visited;  // the request RecordVisit takes
};

// The panel's transfer area, filled by the service before it calls the matching
// TPanelExchange::Update...FromTransfer routine.
struct RPanelExThread_arguments {
  RSite_ExThread_transfer Site;            // one site, service -> panel (every field filled)
  RTimeGroup_ExThread_transfer Group;      // one group, service -> panel (every field filled)
  RVisitedSite_ExThread_transfer Visited;  // one active history node, service -> panel
};

// What the catalogue service calls on the panel model. TPanelApp derives from it and implements
// the routines; the transfer area and the two list versions live here so that the service can
// fill, read and set them.
class TPanelExchange {
 public:
  virtual ~TPanelExchange() = default;

  // The panel's transfer area; the service fills one record of it, then calls the routine.
  RPanelExThread_arguments ExArgs;
  // The panel's sites-list version: 0 at creation, raised only by the panel (a site added or
  // deleted by the user); the service sets it to its own after a push that reloaded the list.
  int SitesVersion = 0;
  // The panel's groups-list version: same rules for the groups.
  int GroupsVersion = 0;

  // Sets the stale mark on every panel site (the service is about to resend the whole list).
  virtual void MarkSitesStale() = 0;
  // Sets the stale mark on every panel group.
  virtual void MarkGroupsStale() = 0;
  // Applies ExArgs.Group: finds the group by ID without fallback, creates it (stamp 0) when
  // missing; takes the record's stamp and fields when the record's Stamp is greater.
  virtual void UpdateGroupFromTransfer() = 0;
  // Removes the groups still stale after a reload (the panel removes none: the service never
  // drops a group on its own).
  virtual void DeleteStaleGroups() = 0;
  // Applies ExArgs.Site: finds or creates the site, clears its stale mark, takes the Counters
  // block (and the referrer on a new visit), and on a greater Stamp the stamp, FilterPeriod and
  // the group named by GroupID (Uncategorized when no group has it).
  virtual void UpdateSiteFromTransfer() = 0;
  // Removes the panel sites still stale after a reload.
  virtual void DeleteStaleSites() = 0;
  // Sets the stale mark on every row of the network-activity pane.
  virtual void MarkVisitedStale() = 0;
  // Applies ExArgs.Visited: updates or creates the pane row of that history node id, clearing
  // its stale mark.
  virtual void UpdateVisitedFromTransfer() = 0;
  // Removes the pane rows still stale (nodes not sent, or re-used under a new id).
  virtual void DeleteStaleVisited() = 0;
};
