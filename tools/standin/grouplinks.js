'use strict';
// The group pages as the market's pages link them in 2027 (a part of newmarket.js's groups):
// the page of a group answers its link in either filter form and with the variant in the path
// (/market/listings/<appid>/<group id>/<variant>...), and a group's entry may shape its data:
//   "typed": true          the data as the site's parser would revive it: the tags a set
//                          ({"_t":"set","v":[...]}), each variant's data a map ({"_t":"map",
//                          "v":[[name, value]...]}), and a typed array beside them
//                          ({"_t":"u8","v":[1,2,3]}) that stands for nothing the reader needs
//   "padBytes": n          the page carries n bytes more (blanks after its data): a page beyond
//                          the client's bound of 16 MiB
// and a variant of "variants" may carry, for pages whose data disagree with the group:
//   "groupId": text        its market_bucket_group_id (default: the digits between G and E)
//   "dataName": text       the market_hash_name its data writes (default: its name)
//   "noGroupId": true      no market_bucket_group_id at all

// The group id of a listing path's parts after the prefix ([appid, id, variant...]), or null
// when the path names no group page.
function groupIdOf(parts) {
  return parts.length >= 2 && parts[1] !== '' ? parts[1] : null;
}

function bucketOf(id) {
  return String(id).replace(/^G([0-9]+)E.*$/, '$1');
}

// The description query of variant `v` of group `id` in app `appid`.
function description(group, v, appid, id) {
  const data = {
    appid,
    market_hash_name: v.dataName === undefined ? v.name : v.dataName,
    market_bucket_group_id: v.groupId === undefined ? bucketOf(id) : v.groupId,
    tags: (v.tags || []).map((t) => ({
      category: 'Category', internal_name: t, localized_tag_name: t,
    })),
  };
  if (v.noGroupId) delete data.market_bucket_group_id;
  if (!group.typed) return { queryKey: ['market', 'description', appid, v.name], state: { data } };
  data.tags = { _t: 'set', v: data.tags };
  data.icon_hash = { _t: 'u8', v: [1, 2, 3] };
  return {
    queryKey: ['market', 'description', appid, v.name],
    state: { data: { _t: 'map', v: Object.entries(data) } },
  };
}

// The page's body with the blanks its group asks for.
function padded(group, body) {
  const n = Number(group.padBytes || 0);
  return n > 0 ? body.replace('</body>', ' '.repeat(n) + '</body>') : body;
}

module.exports = { groupIdOf, description, padded };
