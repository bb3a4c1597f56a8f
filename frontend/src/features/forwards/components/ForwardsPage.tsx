import PlaceholderPage from "../../../components/PlaceholderPage";

// Still to come: the title only.
export default function ForwardsPage() {
  return <PlaceholderPage titleKey="forwards.title" />;
}
