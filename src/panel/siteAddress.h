// The address of a site as the user enters it (typed into the Add Website dialog, dropped on the
// list, or taken from the network-activity list) made into the host and path that browsers put
// into their requests, in the form the settings file gives back unchanged.
#pragma once

#include <QString>
#include <string>

// The text without the blanks, control and invisible format characters around it (line ends of
// a dropped link, a blank copied along with an address).
QString TrimmedAddress(const QString& Text);
std::string TrimmedAddress(const std::string& Text);

// The longest host the settings file keeps whole.
constexpr size_t kMaxSiteHostLength = 200;

// Splits an address the user entered into Host and Path as browsers send them (the Host header
// and the request target): the blanks around it go; a scheme counts only at the start; a user
// name and password, a fragment and the scheme's default port are left out; a host with letters
// beyond ASCII is taken in its ASCII (IDNA) form, an ASCII host keeps its letter case; the path's
// "." and ".." segments are resolved, a query without a path gets "/", tabs and line ends inside
// go, and the characters browsers percent-encode are encoded (in the path the bytes beyond ASCII,
// blanks, control characters and " < > ` { } ^ |, in the query the same bytes and " ' < >); what
// is encoded already stays as it is. Returns the message for the user when the address cannot be
// taken (no host, a host no browser could ask for, a host longer than the settings file keeps),
// else an empty text.
std::string SplitEnteredURL(const QString& Text, std::string& Host, std::string& Path);
