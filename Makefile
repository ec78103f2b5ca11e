# The two commands of the README: `make run` and `make test`.
JOBS    ?= $(shell nproc)
RELEASE := build/release
CHECK   := build/check
ASAN    := build/asan
TSAN    := build/tsan
LINT    := build/lint
WEB     := build/web
WEB_BUILD   := build/web-wasm
WEB_CONTENT := build/web-content
WIN_BUILD   := build/windows-build
WIN         := build/windows
WIN_CMAKE    = cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
                 -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON -DQV_BENCH=OFF

.PHONY: run report test lint deps-run deps-test release check asan bench clean web web-module published-data serve-web test-web deps-web deps-web-test \
        windows test-windows deps-windows deps-windows-test

run: deps-run release
	cd $(RELEASE)/content && ../app/quorvia99

# Your own report: the folder FROM (photos/, music/, sounds/, texts; see the README) packed
# into build/release/report/data.tvx, then the report started on it.
report: deps-run release
	@test -n "$(FROM)" || { echo "usage: make report FROM=DIR (qv-report --help describes the folder)" >&2; exit 2; }
	$(RELEASE)/tools/report/qv-report "$(FROM)" --out $(RELEASE)/report/data.tvx
	cd $(RELEASE)/report && ../app/quorvia99

deps-run:
	@scripts/install-deps.sh run

deps-test:
	@scripts/install-deps.sh test

release:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=OFF
	cmake --build $(RELEASE) -j $(JOBS)

# Warnings as errors with g++ (the tests labelled "window", which drive a real window, twice,
# so that one that passes by chance shows itself), then the whole suite again under ASan+UBSan with clang,
# where the fuzz targets replay their corpora, then the tests labelled "threads" (the
# start-up threads, the sound layer's callbacks) under ThreadSanitizer, then the web build's
# text libraries under node and the web build in headless Chromium (twice) against the first
# build's headless console and data.tvx, and last the Windows build under Wine (make
# test-windows; the whole programs under Wine twice).
test: deps-test deps-web-test
	cmake -S . -B $(CHECK) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
	cmake --build $(CHECK) -j $(JOBS)
	cd $(CHECK) && ctest --output-on-failure -j $(JOBS) -LE window
	cd $(CHECK) && ctest --output-on-failure -j $(JOBS) -L window --repeat until-fail:2
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_FUZZ=ON \
	      -DQV_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) -LE slow
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON -DQV_TSAN=ON -DQV_BENCH=OFF \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(TSAN) -j $(JOBS) --target app_tests archive_tests sound_tests site_tests
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -L threads
	$(MAKE) web-module
	$(web-libs-test)
	$(call web-site,$(CHECK)/content/data.tvx,$(CHECK))
	python3 tests/web/server_test.py
	for run in 1 2; do python3 tests/web/web_test.py $(WEB) $(CHECK)/tests/app/headless_run || exit 1; done
	$(MAKE) test-windows

# The report in a web page: build/web/ is the site qv-site lays out from data.tvx (the
# demo's, packed by a desktop build of the content alone, or with FROM=DIR the organiser's
# own report, made from that folder by qv-report): the page, the program gzipped under
# names of its content, a small data.tvx and the rest in data/. The libraries are built for
# WebAssembly once per machine (scripts/web-deps.sh).
web: deps-run web-module published-data
	$(call web-site,$(PUBLISHED),$(WEB_CONTENT))

# data.tvx of what make web and make windows publish: the demo, or with FROM the
# organiser's folder through qv-report (a desktop build of the content and qv-report alone).
PUBLISHED = $(if $(FROM),$(WEB_CONTENT)/report/data.tvx,$(WEB_CONTENT)/content/data.tvx)
published-data:
	cmake -S . -B $(WEB_CONTENT) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BENCH=OFF \
	      $(if $(wildcard $(WEB_CONTENT)/CMakeCache.txt),,-DQV_TESTS=OFF)
	cmake --build $(WEB_CONTENT) -j $(JOBS) --target qv-site $(if $(FROM),qv-report tvx,content)
	$(if $(FROM),mkdir -p $(WEB_CONTENT)/report && \
	  $(WEB_CONTENT)/tools/report/qv-report "$(FROM)" --out $(WEB_CONTENT)/report/data.tvx)

# The program for the page: quorvia99.js and quorvia99.wasm in $(WEB_BUILD)/app.
web-module: deps-web
	scripts/web-deps.sh
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) --target quorvia99_web

# The web build's text libraries (HarfBuzz, FriBidi, FreeType) on Debian's Noto fonts, under node.
web-libs-test = NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) --target text_libs_web && \
	(cd $(WEB_BUILD) && ctest --output-on-failure)

# $(WEB): the site of the archive $(1), laid out by the qv-site of the desktop build $(2).
web-site = $(2)/tools/site/qv-site $(1) $(WEB) --page web/index.html --program $(WEB_BUILD)/app

# The site as the published one is served (nginx on 127.0.0.1:8099); Ctrl+C stops it.
serve-web: web
	web/serve.py $(WEB) 8099

# The web build's text libraries under node, the preview's server (web/serve.py: nginx) on a
# small hostile site, then the web build in Debian's headless Chromium, served by it, against
# the headless console's frames.
test-web: deps-test deps-web-test web
	$(web-libs-test)
	cmake -S . -B $(WEB_CONTENT) -DQV_TESTS=ON
	cmake --build $(WEB_CONTENT) -j $(JOBS) --target headless_run tvx
	python3 tests/web/server_test.py
	python3 tests/web/web_test.py $(WEB) $(WEB_CONTENT)/tests/app/headless_run

deps-web:
	@scripts/install-deps.sh web

deps-web-test:
	@scripts/install-deps.sh web-test

# The report for Windows as a person downloads it: build/windows/ holds quorvia99.exe,
# tvx.exe, qv-report.exe, the demo data.tvx, README.txt, and the demo's texts and fonts that
# qv-report uses; build/windows.zip is that folder. With FROM=DIR it is the visitor's
# download of the organiser's own report instead (quorvia99.exe, data.tvx and README.txt),
# and the organiser's tools go to build/windows-tools/ and build/windows-tools.zip.
# Cross-compiled with Debian's mingw-w64 against static libraries built once per machine
# (scripts/windows-deps.sh); data.tvx comes from a desktop build (see published-data).
windows: deps-run deps-windows published-data
	scripts/windows-deps.sh
	$(WIN_CMAKE)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target quorvia99 tvx qv-report
	scripts/windows-folder.sh $(WIN_BUILD) $(PUBLISHED) $(WIN) $(if $(FROM),$(WEB_CONTENT)/tools/tvx/tvx)

# The Windows build under Wine in Xvfb: its archive and
# picture tests, tvx.exe against the desktop tvx, and the whole program against the desktop
# build's headless console, from the folder make windows lays out.
test-windows: deps-test deps-windows-test
	scripts/windows-deps.sh --wine
	cmake -S . -B $(CHECK) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
	cmake --build $(CHECK) -j $(JOBS) --target tvx headless_run content
	$(WIN_CMAKE) -DQV_NATIVE_BUILD=$(CURDIR)/$(CHECK)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	scripts/windows-folder.sh $(WIN_BUILD) $(CHECK)/content/data.tvx $(WIN)
	cd $(WIN_BUILD) && ctest --output-on-failure -LE wine
	cd $(WIN_BUILD) && ctest --output-on-failure -L wine --repeat until-fail:2

deps-windows:
	@scripts/install-deps.sh windows

deps-windows-test:
	@scripts/install-deps.sh windows-test

# clang-tidy with the checks of .clang-tidy over the program's and the tools' sources, on
# clang's compile commands (configured only, nothing built).
lint: deps-test
	cmake -S . -B $(LINT) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TESTS=OFF -DQV_BENCH=OFF \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	run-clang-tidy -quiet -p $(LINT) -j $(JOBS) '^$(CURDIR)/(app|archive|common|display|imaging|sections|sound|tools)/.*\.cpp$$'

bench: deps-test
	cmake -S . -B $(CHECK) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
	cmake --build $(CHECK) -j $(JOBS)
	bench/run-all.sh $(CHECK)

clean:
	rm -rf build
