// Full-text search.  The page list comes from the table of contents, so the
// search works in whatever language the pages are written in.
(function () {
  "use strict";
  var form = document.getElementById("search");
  var box = document.getElementById("search-box");
  var results = document.getElementById("search-results");
  if (!form || !box || !results) return;
  var pages = null;

  function fetchText(url) {
    return fetch(url).then(function (r) { return r.text(); });
  }

  function load() {
    if (pages) return Promise.resolve(pages);
    return fetchText("toc.html").then(function (toc) {
      var doc = new DOMParser().parseFromString(toc, "text/html");
      var links = Array.prototype.slice.call(doc.querySelectorAll(".toc a"));
      return Promise.all(links.map(function (a) {
        var href = a.getAttribute("href");
        return fetchText(href).then(function (text) {
          var page = new DOMParser().parseFromString(text, "text/html");
          var main = page.querySelector("main");
          return { href: href, title: a.textContent, text: main ? main.textContent : "" };
        });
      }));
    }).then(function (list) { pages = list; return list; });
  }

  function show(word) {
    var needle = word.trim().toLowerCase();
    while (results.firstChild) results.removeChild(results.firstChild);
    if (!needle) return;
    load().then(function (list) {
      list.forEach(function (page) {
        var hay = (page.title + " " + page.text).toLowerCase();
        var at = hay.indexOf(needle);
        if (at < 0) return;
        var item = document.createElement("li");
        var link = document.createElement("a");
        link.href = page.href;
        link.textContent = page.title;
        item.appendChild(link);
        var snippet = document.createElement("p");
        snippet.textContent = "\u2026" + hay.substr(Math.max(0, at - 40), 100) + "\u2026";
        item.appendChild(snippet);
        results.appendChild(item);
      });
    });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    show(box.value);
  });
})();
